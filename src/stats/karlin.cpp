#include "stats/karlin.h"

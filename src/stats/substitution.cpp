#include "stats/substitution.h"

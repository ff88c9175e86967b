#include "stats/tables.h"

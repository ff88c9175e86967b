#include "stats/seed_stats.h"

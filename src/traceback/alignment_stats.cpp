#include "traceback/alignment_stats.h"

#include "traceback/region_align.h"

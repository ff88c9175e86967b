#include "post/filter.h"

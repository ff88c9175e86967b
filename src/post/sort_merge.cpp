#include "post/sort_merge.h"

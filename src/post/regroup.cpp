#include "post/regroup.h"

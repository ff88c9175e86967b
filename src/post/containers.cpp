#include "post/containers.h"

#include "input/transforms.h"

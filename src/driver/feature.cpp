#include "driver/feature.h"

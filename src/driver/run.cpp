#include "driver/run.h"

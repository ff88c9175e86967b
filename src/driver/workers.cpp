#include "driver/workers.h"

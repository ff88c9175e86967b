#include "driver/cli.h"

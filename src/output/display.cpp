#include "output/display.h"

#include "seeds/scan.h"

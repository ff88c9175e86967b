#include "output/reports.h"

#include "seeds/seed_pattern.h"

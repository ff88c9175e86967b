#include "seeds/assembly.h"

#include "seeds/key_list.h"

#include "extend/xdrop.h"

#include "input/nucleotide.h"

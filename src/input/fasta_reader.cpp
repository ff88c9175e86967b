#include "input/fasta_reader.h"

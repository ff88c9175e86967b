#include "driver/run.h"

int main(int argc, char** argv) { return vesk::run_vesk(argc, argv); }

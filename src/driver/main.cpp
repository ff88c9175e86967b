/*
 * Passes the command line to run_vesk; returning normally gives status 0.
 */
#include "driver/run.h"

int main(int argc, char** argv) { vesk::run_vesk(argc, argv); }

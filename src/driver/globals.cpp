#include "driver/globals.h"

namespace vesk {

parameter_record gp;
run_state_record gv;

}  // namespace vesk

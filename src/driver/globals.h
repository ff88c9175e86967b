// The process's one parameter record and one run-state record. Only the driver reads them:
// it fills them on the main thread, derives from them the settings of every stage, and hands
// those down before any worker starts.
#pragma once

#include "core/params.h"

namespace vesk {

extern parameter_record gp;
extern run_state_record gv;

}  // namespace vesk

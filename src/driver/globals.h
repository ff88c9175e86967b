// The process's one parameter record and one run-state record. Only the driver reads them:
// it fills them on the main thread, derives from them the settings of every stage, and hands
// those down before any worker starts.
#pragma once

#include "core/params.h"

namespace vesk {

extern parameter_record gp;
extern run_state_record gv;

// Releases what the records hold outside their own members (the matrix, the word-pair table,
// the four work records with every record of their pools) and puts both records back to their
// first values. For runs inside a longer-lived process; the process itself ends without
// releasing anything.
void reset_records();

}  // namespace vesk

// The main driver: the whole run sequence from start-up to the closing reports.
#pragma once

namespace vesk {

// Returns the exit status.
int run_vesk(int argc, char** argv);

}  // namespace vesk

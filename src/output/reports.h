// The two closing reports on standard error: the parameters, then the statistics.
#pragma once

namespace vesk {

void parameter_report();
void statistics_report();

}  // namespace vesk

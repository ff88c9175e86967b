// The two closing reports on standard error: the parameters, then the statistics.
#pragma once

#include "core/params.h"

namespace vesk {

void parameter_report(const parameter_record& p, const run_state_record& v);
void statistics_report(const parameter_record& p, const run_state_record& v);

}  // namespace vesk

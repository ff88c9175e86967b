// The number of processors this process may use, the default of --threads.
#pragma once

#include <string>

namespace vesk {

// The processors of the process's affinity mask, fewer when a control-group quota allows less
// processor time than that (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us),
// at least 1 and at most 1024.
int usable_cores();

// The whole processors a quota allows, rounded up; 0 when the text sets no limit or cannot be
// read. v2 cpu.max holds "quota period" or "max period"; v1 gives the two numbers apart.
int cores_of_quota(const std::string& quota, const std::string& period);

}  // namespace vesk

#include "driver/cores.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace vesk {

namespace {

std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The control group of this process in the unified (v2) hierarchy, "" for the root or none.
std::string own_cgroup_v2() {
  std::ifstream in("/proc/self/cgroup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("0::", 0) == 0) return line.substr(3) == "/" ? "" : line.substr(3);
  return "";
}

int quota_cores() {
  // The process's own group first, then the root as seen from inside a container.
  for (const std::string& group : {own_cgroup_v2(), std::string()}) {
    std::istringstream fields(first_line("/sys/fs/cgroup" + group + "/cpu.max"));
    std::string quota, period;
    if (fields >> quota >> period) return cores_of_quota(quota, period);
  }
  return cores_of_quota(first_line("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"),
                        first_line("/sys/fs/cgroup/cpu/cpu.cfs_period_us"));
}

}  // namespace

int cores_of_quota(const std::string& quota, const std::string& period) {
  long long q = 0, p = 0;
  std::istringstream qs(quota), ps(period);
  if (!(qs >> q) || !(ps >> p) || q <= 0 || p <= 0) return 0;  // "max", -1 or unreadable
  return static_cast<int>(std::min<long long>((q + p - 1) / p, 1024));
}

int usable_cores() {
  int cores = 1;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = std::max(1, CPU_COUNT(&set));
  const int quota = quota_cores();
  if (quota > 0) cores = std::min(cores, quota);
  return std::clamp(cores, 1, 1024);
}

}  // namespace vesk

// The default of --threads: the processors of the affinity mask, bounded by a quota.
#include "driver/cores.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <string>

namespace vesk {
namespace {

TEST(cores, QuotaGivesItsWholeProcessorsRoundedUp) {
  struct quota_case {
    const char* quota;
    const char* period;
    int cores;
  };
  const quota_case cases[] = {
      {"max", "100000", 0},       // v2: no limit
      {"-1", "100000", 0},        // v1: no limit
      {"", "", 0},                // no such file
      {"100000", "100000", 1},
      {"50000", "100000", 1},     // half a processor still needs one thread
      {"150000", "100000", 2},
      {"1600000", "100000", 16},
      {"100000", "0", 0},         // a broken period sets no limit
      {"999999999999", "1", 1024},
  };
  for (const quota_case& c : cases) {
    SCOPED_TRACE(std::string(c.quota) + " / " + c.period);
    EXPECT_EQ(cores_of_quota(c.quota, c.period), c.cores);
  }
}

TEST(cores, NeverMoreThanTheAffinityMaskAllows) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cores = usable_cores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, CPU_COUNT(&set));
}

}  // namespace
}  // namespace vesk

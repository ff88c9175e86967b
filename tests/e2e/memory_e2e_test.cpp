// Memory that stays near the work: seed patterns of the heaviest accepted weight (30 bits)
// index chunks of kilobytes in kilobytes, where a table of 2^30 + 1 offsets per pattern and
// strand would need 16 GB. Each run must succeed within 200 MiB of address space and print
// what the same run prints without a limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

struct heavy_case {
  std::string name;
  std::vector<std::string> args;
};

void PrintTo(const heavy_case& c, std::ostream* os) { *os << c.name; }

class heavy_seeds : public ::testing::TestWithParam<heavy_case> {};

TEST_P(heavy_seeds, RunWithinTwoHundredMebibytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve terabytes of address space";
#endif
  const heavy_case& c = GetParam();
  const run_result unlimited = run_vesk(c.args);
  ASSERT_EQ(unlimited.status, 0) << unlimited.err;
  const run_result limited = run_vesk_with_memory_limit(c.args, 200 * 1024);
  ASSERT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(limited.out, unlimited.out);
  EXPECT_EQ(without_time_lines(limited.err), without_time_lines(unlimited.err));
  // The runs find something, or the comparison would be empty.
  EXPECT_NE(unlimited.out.find('\n'), std::string::npos);
}

// Fifteen '#' make 30 key bits; the second pattern mixes '#', '@' and jokers up to 30 bits.
INSTANTIATE_TEST_SUITE_P(
    e2e, heavy_seeds,
    ::testing::Values(
        heavy_case{"two_viruses", {"-d", "2", "-p", "###############", example_path("dwv.fasta"), example_path("vdv1.fasta")}},
        heavy_case{"two_heavy_patterns",
                   {"-d", "3", "-p", "###############,#@#@#@-#@#@#@#@#@-#@#@", example_path("dwv.fasta"),
                    example_path("vdv1.fasta")}},
        heavy_case{"records_against_a_slice",
                   {"-d", "2", "-p", "###############", data_path("pylori/g27_three_records.fasta"),
                    data_path("pylori/sjm180_slice.fasta")}},
        heavy_case{"self_comparison", {"-d", "3", "-p", "###############", data_path("search/lambda_virus.fasta")}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vesk_test

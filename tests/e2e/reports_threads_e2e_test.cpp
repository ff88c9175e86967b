// The two closing reports as a user sees them on standard error, after a whole run: one
// selected chunk of a pair on the forward strand, and a genome compared with itself on both
// strands with every chunk enumerated (so with the idle second block of counters).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

struct report_case {
  const char* name;
  std::vector<std::string> args;
  const char* golden;  // in tests/data/reports
};
void PrintTo(const report_case& c, std::ostream* os) { *os << c.name; }

class reports_e2e : public ::testing::TestWithParam<report_case> {};

TEST_P(reports_e2e, StandardErrorMatchesTheGoldenText) {
  const report_case& c = GetParam();
  // Relative file names, as a user types them: the reports print them back.
  run_result r = run_vesk(c.args, std::string(VESK_TEST_DATA) + "/..");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_time_lines(r.err), read_file(data_path(std::string("reports/") + c.golden)));
  // The time lines are there, with the labels of this run.
  EXPECT_NE(r.err.find("  pre-proc. cpu-time =   f:"), std::string::npos);
  EXPECT_NE(r.err.find("     real-time spent = "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, reports_e2e,
    ::testing::Values(
        report_case{"pair_selected_chunk_forward",
                    {"-r", "0", "-S", "1", "-d", "0", "../examples/dwv.fasta", "../examples/vdv1.fasta"},
                    "pair_selected_chunk_forward.txt"},
        report_case{"self_comparison_all_chunks",
                    {"-d", "0", "data/search/lambda_virus.fasta"},
                    "self_comparison_all_chunks.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk_test

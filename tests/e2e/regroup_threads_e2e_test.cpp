// Regrouping end to end: pieces of one similarity are joined, the joined output is the same on
// every run, and the AT-rich pair whose rescaled matrix exceeds its build maximum regroups
// cleanly (the sanitizer builds run this test too).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

long total_counter(const std::string& err, const std::string& name) {
  std::regex line("  # " + name + " += +f: *[0-9]+ +r: *[0-9]+ +total: *([0-9]+) ");
  std::smatch m;
  if (!std::regex_search(err, m, line)) return -1;
  return std::stol(m[1]);
}

struct regroup_case {
  const char* name;
  std::string first, second;
};
void PrintTo(const regroup_case& c, std::ostream* os) { *os << c.name; }

class regroup_e2e : public ::testing::TestWithParam<regroup_case> {};

TEST_P(regroup_e2e, JoinsPiecesAndRepeatsByteForByte) {
  const regroup_case& c = GetParam();
  run_result a = run_vesk({"-d", "2", c.first, c.second});
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_GT(total_counter(a.err, "align. linked   "), 0);
  EXPECT_GT(total_counter(a.err, "grouping tests  "), 0);
  EXPECT_GT(total_counter(a.err, "align. postpros "), 0);
  run_result b = run_vesk({"-d", "2", c.first, c.second});
  EXPECT_EQ(a.out, b.out);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, regroup_e2e,
    ::testing::Values(regroup_case{"viruses", example_path("dwv.fasta"), example_path("vdv1.fasta")},
                      regroup_case{"aureus_slices", data_path("regroup/aureus_col_slice.fasta"),
                                   data_path("regroup/aureus_n315_slice.fasta")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(regroup_e2e_rescale, AtRichPairRaisesAMatchCostAboveTheBuildMaximum) {
  run_result r = run_vesk({"-d", "0", data_path("regroup/aureus_col_slice.fasta"),
                           data_path("regroup/aureus_n315_slice.fasta")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("* Warning : \"substitution matrix was modified due to sequences composition bias\" \n"),
            std::string::npos);
  // The C:C cell of the reported matrix: second row, second value.
  EXPECT_NE(r.err.find("\t-4, 6,"), std::string::npos);
}

TEST(regroup_e2e_switch, WindowCoefficientZeroTurnsRegroupingOff) {
  run_result r = run_vesk({"-w", "0", "-d", "0", example_path("dwv.fasta"), example_path("vdv1.fasta")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(total_counter(r.err, "align. linked   "), 0);
  EXPECT_EQ(total_counter(r.err, "grouping tests  "), 0);
}

}  // namespace
}  // namespace vesk_test

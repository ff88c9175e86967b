// The columns that SAM, PAF and MAF spell out: runs that tile the record's span on both
// sequences, '=' exactly where the letters are the same base as samtools counts it.
#include "output/columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/nucleotide.h"
#include "output/output_test_support.h"

namespace vesk {
namespace {

using vesk_test::tuple_shape;

std::string cigar_of(const std::vector<column_run>& runs) {
  std::string s;
  for (const column_run& r : runs) s += std::to_string(r.length) + static_cast<char>(r.op);
  return s;
}

class ColumnsTest : public vesk_test::output_fixture {
 protected:
  std::vector<column_run> runs_of(const MA& m) {
    std::vector<column_run> runs;
    collect_column_runs(settings.scoring, first_codes(m), second_codes(m), m, runs);
    return runs;
  }

  // Walks the runs over both sequences: they must consume the span exactly, and each pair
  // column must be '=' when and only when its letters are the same base.
  void expect_tiling_and_letters(const MA& m, const std::vector<column_run>& runs) {
    const std::uint8_t* a = first_codes(m);
    const std::uint8_t* b = second_codes(m);
    int i = m.left1, j = m.left2;
    for (const column_run& r : runs) {
      ASSERT_GT(r.length, 0);
      for (int k = 0; k < r.length; ++k) {
        if (r.op == column_op::insertion) {
          ++i;
        } else if (r.op == column_op::deletion) {
          ++j;
        } else {
          EXPECT_EQ(r.op == column_op::match, same_base(a[i], b[j])) << "column at " << i << ", " << j;
          ++i;
          ++j;
        }
      }
    }
    EXPECT_EQ(i, m.right1);
    EXPECT_EQ(j, m.right2);
    for (std::size_t k = 1; k < runs.size(); ++k) EXPECT_NE(runs[k].op, runs[k - 1].op) << "runs are merged";
  }
};

TEST(same_base, case_and_u_aside_n_matches_nothing) {
  struct base_case {
    char a, b;
    bool same;
  };
  const base_case cases[] = {{'A', 'A', true},  {'a', 'A', true},  {'U', 'T', true},  {'u', 't', true},
                             {'R', 'R', true},  {'A', 'G', false}, {'R', 'A', false}, {'N', 'N', false},
                             {'n', 'N', false}, {'N', 'A', false}, {'c', 'T', false}};
  for (const base_case& c : cases) {
    SCOPED_TRACE(std::string(1, c.a) + c.b);
    const auto a = static_cast<std::uint8_t>(letter_code[static_cast<unsigned char>(c.a)]);
    const auto b = static_cast<std::uint8_t>(letter_code[static_cast<unsigned char>(c.b)]);
    EXPECT_EQ(same_base(a, b), c.same);
    EXPECT_EQ(same_base(b, a), c.same);
  }
}

struct columns_case {
  const char* name;
  std::string first, second;
  std::vector<tuple_shape> tuples;
  int extend_left1 = 0;  // letters of the span before the first tuple, on the first sequence only
  std::string cigar;
};

TEST_F(ColumnsTest, RunsOfTuplesGapsAndBordersTileTheSpan) {
  unsigned seed = 3;
  const std::string x = vesk_test::random_letters(seed, 100);
  const std::string y = vesk_test::random_letters(seed, 50);
  const std::vector<columns_case> cases = {
      {"one tuple of equal letters", x, "GG" + x, {{0, 2, 100}}, 0, "100="},
      {"mismatches, U against T, case and N", "ACGUaNNG", "ACCTAaNG", {{0, 0, 8}}, 0, "2=1X2=2X1="},
      // The inner region has no letter on the first sequence: three letters of the second
      // stand against gaps.
      {"inner region of a gap", x + y, x + "TTT" + y, {{0, 0, 100}, {100, 103, 50}}, 0, "100=3D50="},
      // A left border with letters on one side only has no alignment: they stand against gaps.
      {"border with letters on one side only", "CCCC" + x, x, {{4, 0, 100}}, 4, "4I100="},
      // Tuples that overlap on the first sequence: its letters are spelled once, the second
      // sequence's letters in the overlap stand against gaps.
      {"tuples overlapping on the first sequence", x.substr(0, 18), x.substr(0, 10) + "AAAA" + x.substr(10, 8),
       {{0, 0, 10}, {8, 12, 10}}, 0, "10=4D8="},
  };
  for (const columns_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_files({{"q", c.first}}, {{"s", c.second}});
    MA* m = record(c.tuples, 10);
    m->left1 -= c.extend_left1;
    const std::vector<column_run> runs = runs_of(*m);
    EXPECT_EQ(cigar_of(runs), c.cigar);
    expect_tiling_and_letters(*m, runs);
  }
}

TEST_F(ColumnsTest, GappedRegionsOfRandomRecordsTileAndRespellOnBothStrands) {
  // Diverged copies with indels: the re-aligned regions must tile the span like the tuples.
  unsigned seed = 17;
  int gap_letters = 0, mismatches = 0;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const std::string a = vesk_test::random_letters(seed, 300);
    std::string b;
    for (std::size_t i = 0; i < a.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned roll = (seed >> 16) % 100;
      if (roll < 5) continue;                            // a letter of the first sequence only
      if (roll < 10) b += "ACGT"[(seed >> 8) & 3];       // a letter of the second sequence only
      b += roll < 20 ? "ACGT"[(seed >> 4) & 3] : a[i];  // a substitution, or the same letter
    }
    const bool reverse = trial % 2 == 1;
    // The reverse strand's codes are the reverse complement of the first chunk: put the second
    // sequence's copy on that strand.
    set_files({{"q", reverse ? vesk_test::reverse_complement(a) : a}}, {{"s", b}});
    MA* m = record({{0, 0, 8}, {292, static_cast<int>(b.size()) - 8, 8}}, 10, reverse);
    const std::vector<column_run> runs = runs_of(*m);
    expect_tiling_and_letters(*m, runs);
    const column_counts n = count_columns(runs);
    EXPECT_EQ(n.matches + n.mismatches + n.insertions, m->right1 - m->left1);
    EXPECT_EQ(n.matches + n.mismatches + n.deletions, m->right2 - m->left2);
    EXPECT_EQ(n.edits(), n.columns() - n.matches);
    gap_letters += n.insertions + n.deletions;
    mismatches += n.mismatches;
  }
  EXPECT_GT(gap_letters, 100) << "the records must have gapped regions";
  EXPECT_GT(mismatches, 100);
}

}  // namespace
}  // namespace vesk

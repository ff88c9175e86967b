// The vector kernels against the portable ones on the inputs of a real run: the chains that a
// scan of the H. pylori slices builds, every one kept as an alignment (threshold and entropy
// limit out of the way), give the gaps between consecutive tuples and the extension starts at
// their ends. The kernels must agree on every one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/params.h"
#include "core/records.h"
#include "extend/bridge_avx512.h"
#include "extend/bridge_bound.h"
#include "extend/greedy_avx512.h"
#include "extend/xdrop.h"
#include "seeds/scan.h"
#include "seeds/search_settings.h"
#include "support/codes.h"
#include "support/scoring.h"

namespace vesk {
namespace {

std::vector<std::uint8_t> fasta_codes(const std::string& name) {
  std::ifstream in(std::string(VESK_TEST_DATA) + "/" + name);
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string letters;
  bool header = false;
  for (char ch : whole.str()) {
    if (ch == '>') header = true;
    if (ch == '\n') {
      header = false;
      continue;
    }
    if (!header) letters += ch;
  }
  return vesk_test::codes_of(letters);
}

struct real_run {
  vesk_test::test_matrix matrix;
  search_settings settings;
  std::vector<std::uint8_t> first = fasta_codes("pylori/g27_slice.fasta");
  std::vector<std::uint8_t> second = fasta_codes("pylori/sjm180_slice.fasta");
  feature f;

  real_run() {
    settings.scoring = {matrix.rows(), -16, -4, 6};
    settings.max_abs_cost = matrix.max_abs_cost();
    settings.rho = 135;
    settings.rho_delta = 142;
    settings.entropy_limit = -1;
    parameter_record p;
    normalise_patterns(p);
    for (int i = 0; i < p.gp_motif_count; ++i) settings.seeds.push_back(compile_seed(p.gp_motif[i], seed_code_mask(false)));
    settings.min_span = p.gp_motif_min_span;
    initialise_deltashift(6, settings.delta_shift);
    initialise_aligment(4194304, f);
    CreateCountMA(f);
    f.threshold = -1000000;  // every chain becomes an alignment
    f.dot_budget = 0;
    f.data = first.data();
    f.size = static_cast<int>(first.size());
    const int size = static_cast<int>(second.size()), start = 0;
    Assemble(settings, first.data(), f.size, {second.data(), size, 1, &size, &start, nullptr}, f);
  }
};

TEST(real_chains, GapScoreVectorKernelAgreesOnEveryGapBetweenTuples) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  real_run run;
  std::vector<int> buffer(1 << 16);
  long long gaps = 0, closed = 0;
  for (const MA* m = run.f.ma_first; m; m = m->next)
    for (const tuple* a = m->tuples; a && a->next; a = a->next) {
      const tuple* b = a->next;
      const int e1 = tuple_end1(*a), e2 = tuple_end2(*a);
      const int g1 = tuple_start1(*b) - e1, g2 = tuple_start2(*b) - e2;
      if (g1 < 0 || g2 < 0) continue;
      // The bound the assembly hands over (a tuple's score plus X), and tighter and looser ones.
      const int score_b = SegmentScore(run.settings.scoring, run.first.data(), tuple_start1(*b), run.second.data(),
                                       tuple_start2(*b), b->size);
      for (int bound : {score_b + 25, 0, 10, 1000}) {
        SCOPED_TRACE(testing::Message() << "e1 " << e1 << " g1 " << g1 << " e2 " << e2 << " g2 " << g2 << " bound "
                                        << bound);
        const int expected = plain_gap_score(run.settings.scoring, run.first.data(), e1, g1, run.second.data(), e2,
                                             g2, bound, buffer.data());
        int got = 0;
        if (!gap_score_avx512(run.settings.scoring, run.first.data(), e1, g1, run.second.data(), e2, g2, bound, got))
          continue;
        ASSERT_EQ(got, expected);
        ++gaps;
        if (got == -bound) ++closed;
      }
    }
  // The slices make thousands of chains, most of them of unrelated hits.
  EXPECT_GT(gaps, 2000);
  EXPECT_GT(closed, 100);
}


// The bridges' upper bound on the same gaps: never below the exact score whatever the floor.
// These are the runs an assembly kept, so many bridges score well, but a good part of them
// still fall short of what a weak pair of runs needs.
TEST(real_chains, GapScoreUpperBoundHoldsOnEveryGapBetweenTuples) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  real_run run;
  const alignment_scoring& sc = run.settings.scoring;
  const bridge_bound_table table = make_bridge_bound_table(sc);
  std::vector<int> buffer(1 << 16);
  long long gaps = 0, below = 0;
  for (const MA* m = run.f.ma_first; m; m = m->next)
    for (const tuple* a = m->tuples; a && a->next; a = a->next) {
      const tuple* b = a->next;
      const int e1 = tuple_end1(*a), e2 = tuple_end2(*a);
      const int g1 = tuple_start1(*b) - e1, g2 = tuple_start2(*b) - e2;
      if (g1 <= 0 || g2 <= 0) continue;
      int upper = 0;
      ASSERT_TRUE(gap_score_upper_bound(table, sc, run.first.data(), e1, g1, run.second.data(), e2, g2, upper))
          << "g1 " << g1 << " g2 " << g2;
      for (int bound : {0, 10, 60, 1000}) {
        const int exact = plain_gap_score(sc, run.first.data(), e1, g1, run.second.data(), e2, g2, bound,
                                          buffer.data());
        ASSERT_GE(std::max(upper, -bound), exact)
            << "e1 " << e1 << " g1 " << g1 << " e2 " << e2 << " g2 " << g2 << " bound " << bound;
      }
      ++gaps;
      if (upper < -20) ++below;
    }
  EXPECT_GT(gaps, 1000);
  EXPECT_GT(below, 100);
  EXPECT_LT(below, gaps - 100);
}

// The acceptance test's greedy walks from both ends of every chain, with the rooms the
// assembly gives them where the sequences allow the whole window.
TEST(real_chains, GreedyVectorWalksAgreeFromEveryChainEnd) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  real_run run;
  const int L = run.settings.rho_delta;
  const int size1 = static_cast<int>(run.first.size()), size2 = static_cast<int>(run.second.size());
  long long walks = 0, off_diagonal = 0;
  for (const MA* m = run.f.ma_first; m; m = m->next) {
    const tuple* head = m->tuples;
    const tuple* last = head;
    while (last->next) last = last->next;
    struct walk_result {
      int best, pos1, pos2;
      bool operator==(const walk_result&) const = default;
    };
    const int s1 = tuple_start1(*head), s2 = tuple_start2(*head);
    if (s1 >= L && s2 >= L) {
      walk_result expected{0, s1, s2}, got = expected;
      plain_extend_left_greedy(run.settings.scoring, run.first.data(), s1, L, run.second.data(), s2, L, 25,
                               expected.best, expected.pos1, expected.pos2);
      ASSERT_TRUE(extend_left_greedy_avx512(run.settings.scoring, run.first.data(), s1, L, run.second.data(), s2, L,
                                            25, got.best, got.pos1, got.pos2));
      ASSERT_TRUE(got == expected) << "left from " << s1 << ", " << s2;
      ++walks;
      if (expected.pos1 - s1 != expected.pos2 - s2) ++off_diagonal;
    }
    const int e1 = tuple_end1(*last), e2 = tuple_end2(*last);
    if (size1 - e1 >= L && size2 - e2 >= L) {
      walk_result expected{0, e1, e2}, got = expected;
      plain_extend_right_greedy(run.settings.scoring, run.first.data(), e1, L, run.second.data(), e2, L, 25,
                                expected.best, expected.pos1, expected.pos2);
      ASSERT_TRUE(extend_right_greedy_avx512(run.settings.scoring, run.first.data(), e1, L, run.second.data(), e2, L,
                                             25, got.best, got.pos1, got.pos2));
      ASSERT_TRUE(got == expected) << "right from " << e1 << ", " << e2;
      ++walks;
      if (expected.pos1 - e1 != expected.pos2 - e2) ++off_diagonal;
    }
  }
  EXPECT_GT(walks, 2000);
  EXPECT_GT(off_diagonal, 10);
}

}  // namespace
}  // namespace vesk

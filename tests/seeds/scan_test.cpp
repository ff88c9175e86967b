// The scan: seed hits chained on nearby diagonals, the single-hit criterion, the self-comparison
// restrictions and the table resets between scanned chunks. The chains are observed through the
// alignment records they become, with a threshold low enough that every chain is kept.
#include "seeds/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/nucleotide.h"
#include "core/records.h"
#include "seeds/search_settings.h"
#include "support/codes.h"
#include "support/scoring.h"

namespace vesk {
namespace {

using vesk_test::codes_of;
using vesk_test::reverse_complement;

using vesk_test::random_acgt;

// A letter other than c, and not a transition of it either, so that no seed key survives it.
char other(char c) { return c == 'A' || c == 'G' ? 'C' : 'A'; }

struct scan_fixture : ::testing::Test {
  vesk_test::test_matrix matrix;
  search_settings settings;
  feature f;

  void SetUp() override {
    settings.scoring = {matrix.rows(), -16, -4, 2};
    settings.max_abs_cost = matrix.max_abs_cost();
    // One contiguous seed of 8 letters: 16 key bits, small enough for a test index, below the
    // weight at which two-letter words are excluded.
    settings.seeds = {compile_seed("########", seed_code_mask(false))};
    settings.min_span = 8;
    settings.trim = 0;
    settings.entropy_limit = -1;  // keep every alignment whatever its composition
    settings.rho = 30;
    settings.rho_delta = 33;
    settings.delta_shift = {0, -1, 1, -2, 2};

    initialise_aligment(4194304, f);
    CreateCountMA(f);
    f.threshold = -1000;
    f.dot_budget = 0;  // no progress dots in the test output
  }

  // Scans `second` (one chunk) against `first` with the general scan.
  void scan(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second) {
    int size = static_cast<int>(second.size()), start = 0;
    f.data = first.data();
    f.size = static_cast<int>(first.size());
    Assemble(settings, first.data(), f.size, one_chunk(second, size, start), f);
  }

  // A second sequence of one chunk: `size` and `start` must outlive the scan.
  static sequence_view one_chunk(const std::vector<std::uint8_t>& codes, const int& size, const int& start) {
    return {codes.data(), size, 1, &size, &start, nullptr};
  }

  std::vector<MA*> alignments() const {
    std::vector<MA*> all;
    for (MA* m = f.ma_first; m; m = m->next) all.push_back(m);
    return all;
  }
};

struct tuple_view {
  int pos, diag, size;
  bool operator==(const tuple_view&) const = default;
};

std::vector<tuple_view> tuples_of(const MA& m) {
  std::vector<tuple_view> v;
  for (tuple* t = m.tuples; t; t = t->next) v.push_back({t->pos, t->diag, t->size});
  return v;
}

std::ostream& operator<<(std::ostream& o, const tuple_view& t) {
  return o << "(pos " << t.pos << ", diag " << t.diag << ", size " << t.size << ")";
}

TEST_F(scan_fixture, AnIsolatedHitOnlyMarksItsDiagonal) {
  std::mt19937 rng(1);
  std::string shared = "ACGTTGCA";
  std::string first = random_acgt(rng, 40) + shared + random_acgt(rng, 40);
  std::string second = random_acgt(rng, 25) + shared + random_acgt(rng, 25);
  scan(codes_of(first), codes_of(second));
  EXPECT_GE(f.single_hits, 1);
  EXPECT_EQ(f.chains_built, 0);
  EXPECT_EQ(f.ma_first, nullptr);
}

// A second hit on the same diagonal within rho of the first starts a chain: one tuple when
// the two windows overlap or touch (P2 - P1 <= span + 1), two tuples otherwise.
struct chain_case {
  const char* name;
  int distance;  // P2 - P1
  std::vector<tuple_view> expected;  // diag relative to the chunks: end2 - end1
};
void PrintTo(const chain_case& c, std::ostream* os) { *os << c.name; }

class scan_chain_test : public scan_fixture, public ::testing::WithParamInterface<chain_case> {};

TEST_P(scan_chain_test, SecondHitWithinRho) {
  const chain_case& c = GetParam();
  std::mt19937 rng(17);
  // Two shared 8-letter words `distance` apart; the letters between them are shared too,
  // except every fourth, so that no other window is shared.
  std::string a = "ACGTTGCA", b = "TTGACCAG";
  int gap = c.distance - 8;
  std::string first_between, second_between;
  for (int i = 0; i < gap; ++i) {
    char l = "ACGT"[rng() % 4];
    first_between += l;
    second_between += (i % 4 == 3) ? other(l) : l;
  }
  std::string first, second;
  if (gap >= 0) {
    first = "GGGGGGGGGGGG" + a + first_between + b + "CCCCCCCCCCCC";
    second = "TTTTTT" + a + second_between + b + "AAAAAA";
  } else {
    // Overlapping windows: one longer shared word covering both.
    std::string word = "ACGTTGCAGT";
    first = "GGGGGGGGGGGG" + word.substr(0, 8 + c.distance) + "CCCCCCCCCCCC";
    second = "TTTTTT" + word.substr(0, 8 + c.distance) + "AAAAAA";
  }
  scan(codes_of(first), codes_of(second));
  ASSERT_EQ(f.chains_built, 1);
  std::vector<MA*> all = alignments();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(tuples_of(*all[0]), c.expected);
}

// In `second`, the first shared word ends at 6 + 8 = 14; diagonal 14 - (12 + 8) = -6.
INSTANTIATE_TEST_SUITE_P(
    Cases, scan_chain_test,
    ::testing::Values(chain_case{"adjacent_windows", 1, {{15, -6, 9}}},
                      chain_case{"touching", 9, {{23, -6, 17}}},
                      // Three letters after the first word are shared too: that tuple grows to 11.
                      chain_case{"apart", 20, {{17, -6, 11}, {34, -6, 8}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(scan_fixture, SingleHitCriterionExtendsAnIsolatedHit) {
  settings.hit_criterion = 1;
  std::mt19937 rng(3);
  // One shared word followed by shared letters broken every eighth, starting right after the
  // word: a single seed hit whose ungapped extension runs on to the right.
  std::string tail1 = random_acgt(rng, 56), tail2 = tail1;
  for (std::size_t i = 0; i < tail2.size(); i += 8) tail2[i] = other(tail2[i]);
  std::string first = "GGGGGGGGGGGG" + std::string("ACGTTGCA") + tail1 + "CCCCCCCCCC";
  std::string second = "TTTTTT" + std::string("ACGTTGCA") + tail2 + "TTTTTTTTTT";

  f.threshold = 100;
  scan(codes_of(first), codes_of(second));
  EXPECT_EQ(f.single_hit_tests, 1);
  EXPECT_EQ(f.single_hit_exts, 1);
  EXPECT_EQ(f.chains_built, 1);
  ASSERT_NE(f.ma_first, nullptr);
  // The tuple covers the extension: it starts at the shared word and ends past it.
  tuple* t = f.ma_first->tuples;
  EXPECT_EQ(t->pos - t->size, 6);
  EXPECT_GT(t->pos, 14 + 40);
}

TEST_F(scan_fixture, SingleHitCriterionDropsAWeakExtension) {
  settings.hit_criterion = 1;
  std::mt19937 rng(3);
  std::string first = random_acgt(rng, 30) + "ACGTTGCA" + random_acgt(rng, 30);
  std::string second = random_acgt(rng, 20) + "ACGTTGCA" + random_acgt(rng, 20);
  f.threshold = 1000;
  scan(codes_of(first), codes_of(second));
  EXPECT_GE(f.single_hit_tests, 1);
  EXPECT_EQ(f.single_hit_exts, 0);
  EXPECT_EQ(f.ma_first, nullptr);
}

TEST_F(scan_fixture, AHitBehindTheEndOfItsTupleIsIgnored) {
  settings.hit_criterion = 1;
  std::mt19937 rng(5);
  // An extension that runs past a second shared word on the same diagonal: the hit of that
  // word lies behind the tuple's end and changes nothing.
  std::string core = random_acgt(rng, 40);
  std::string core2 = core;
  for (int i : {8, 15, 22, 37}) core2[i] = other(core2[i]);  // 0..7 and 23..36 stay shared
  std::string first = "GGGGGGGGGGGG" + core + "CCCCCCCCCC";
  std::string second = "TTTTTT" + core2 + "AAAAAAAAAA";
  f.threshold = 20;
  scan(codes_of(first), codes_of(second));
  EXPECT_EQ(f.single_hit_exts, 1);
  ASSERT_NE(f.ma_first, nullptr);
  EXPECT_EQ(f.ma_first->tuples->next, nullptr);
  EXPECT_EQ(f.ma_first->next, nullptr);
}

TEST_F(scan_fixture, SelfScanSkipsPairsCloserThanTheTandemDistance) {
  // A word repeated 10 letters further on: a tandem copy within the default distance of 16.
  std::string unit = "ACGTTGCAGG";
  std::string sequence = "TTTTTTTTTTTT" + unit + unit + "CCCCCCCCCCCC";
  std::vector<std::uint8_t> codes = codes_of(sequence);
  f.data = codes.data();
  f.size = static_cast<int>(codes.size());

  settings.tandem = 16;
  AssembleSelf(settings, codes.data(), f.size, f);
  EXPECT_EQ(f.single_hits, 0);

  feature g;
  initialise_aligment(4194304, g);
  CreateCountMA(g);
  g.threshold = -1000;
  g.data = codes.data();
  g.size = f.size;
  settings.tandem = 0;
  AssembleSelf(settings, codes.data(), g.size, g);
  EXPECT_GT(g.single_hits, 0);
  EXPECT_EQ(g.chains_built, 1);
  ASSERT_NE(g.ma_first, nullptr);
  // The copy lies 10 letters further: every kept pair has its first window before its second.
  for (MA* m = g.ma_first; m; m = m->next) EXPECT_LT(m->left1, m->left2);
}

// An inverted repeat pairs each copy with the other on the reverse strand; the reverse self
// scan keeps the pair once, the one whose indexed copy lies after the scanned one.
TEST_F(scan_fixture, ReverseSelfScanKeepsAnInvertedRepeatOnce) {
  std::mt19937 rng(21);
  std::string arm = random_acgt(rng, 60);
  std::string sequence = random_acgt(rng, 40) + arm + random_acgt(rng, 50) + reverse_complement(arm) +
                         random_acgt(rng, 40);
  std::vector<std::uint8_t> forward = codes_of(sequence);
  std::vector<std::uint8_t> reverse = codes_of(reverse_complement(sequence));
  f.data = reverse.data();
  f.size = static_cast<int>(reverse.size());
  f.threshold = 100;
  AssembleSelfReverse(settings, reverse.data(), forward.data(), f.size, f);
  std::vector<MA*> all = alignments();
  ASSERT_EQ(all.size(), 1u);
  const int L = f.size;
  // The scanned (forward) copy covers the first arm (40..100), the indexed one, mapped back to
  // the forward strand, the second arm (150..210), after it.
  const MA& m = *all[0];
  EXPECT_LE(m.left2, 40);
  EXPECT_GE(m.right2, 100);
  EXPECT_LE(L - m.right1, 150);
  EXPECT_GE(L - m.left1, 210);
  EXPECT_GE(L - m.right1, m.right2);
}

// Whatever an earlier scanned chunk left in the diagonal tables (here far more diagonals than
// the list of touched diagonals keeps), the next chunk gives what it gives alone.
TEST_F(scan_fixture, ChunksAreScannedIndependently) {
  std::mt19937 rng(11);
  std::string first = random_acgt(rng, 70000);
  std::string noisy = random_acgt(rng, 80000);
  std::string target = first.substr(30000, 400);
  for (std::size_t i = 50; i < target.size(); i += 50) target[i] = other(target[i]);
  target = random_acgt(rng, 100) + target + random_acgt(rng, 100);

  std::vector<std::uint8_t> codes1 = codes_of(first);
  std::vector<std::uint8_t> both = codes_of(noisy + target);
  int sizes[2] = {static_cast<int>(noisy.size()), static_cast<int>(target.size())};
  int starts[2] = {0, sizes[0]};
  f.threshold = 200;
  f.data = codes1.data();
  f.size = static_cast<int>(codes1.size());
  Assemble(settings, codes1.data(), f.size, {both.data(), sizes[0] + sizes[1], 2, sizes, starts, nullptr}, f);
  EXPECT_GT(f.single_hits, 65535);  // the noisy chunk alone touches that many diagonals
  EXPECT_EQ(f.chunk, 2);

  feature alone;
  initialise_aligment(4194304, alone);
  CreateCountMA(alone);
  alone.threshold = 200;
  alone.data = codes1.data();
  alone.size = f.size;
  std::vector<std::uint8_t> codes2 = codes_of(target);
  int size = sizes[1], start = 0;
  Assemble(settings, codes1.data(), alone.size, one_chunk(codes2, size, start), alone);

  std::vector<std::vector<int>> from_both, from_alone;
  for (MA* m = f.ma_first; m; m = m->next)
    if (m->chunk == 1) from_both.push_back({m->left1, m->right1, m->left2, m->right2, m->score});
  for (MA* m = alone.ma_first; m; m = m->next)
    from_alone.push_back({m->left1, m->right1, m->left2, m->right2, m->score});
  ASSERT_FALSE(from_alone.empty());
  EXPECT_EQ(from_both, from_alone);
}

// The budget of a chunk comes from the driver (input/transforms.h); the scan writes that many
// dots over the whole chunk, in proportion to the positions done.
TEST(progress_dots, TheBudgetIsWrittenWholeAndNeverExceeded) {
  for (int budget : {40, 80, 7}) {
    SCOPED_TRACE(testing::Message() << "budget " << budget);
    feature f;
    f.dots = 0;
    f.query_chunk = 0;
    f.dot_budget = budget;
    testing::internal::CaptureStderr();
    ProgressDots(500, 1000, f);
    ProgressDots(1000, 1000, f);
    ProgressDots(2000, 1000, f);  // never beyond the budget
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(budget, '.'));
    EXPECT_EQ(f.dots, budget);
  }
}

}  // namespace
}  // namespace vesk

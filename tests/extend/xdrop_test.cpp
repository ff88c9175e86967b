#include "extend/xdrop.h"

#include "extend/bridge_avx512.h"
#include "extend/bridge_bound.h"
#include "extend/greedy_avx512.h"
#include "extend/segment_avx512.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stats/scoring.h"
#include "stats/substitution.h"
#include "core/tables.h"

namespace vesk {
namespace {

constexpr char alphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

std::vector<std::uint8_t> encode(const std::string& letters) {
  std::vector<std::uint8_t> codes;
  for (char c : letters) codes.push_back(static_cast<std::uint8_t>(std::strchr(alphabet, c) - alphabet));
  return codes;
}

struct scoring_holder {
  int** matrix = int_directtable(32, 32);
  explicit scoring_holder(const int costs[4]) {
    int max_abs = 0;
    build_matrix_from_costs(matrix, costs, max_abs);
  }
  ~scoring_holder() { std::free(matrix); }
  alignment_scoring with(int delta, int go = -16, int ge = -4) const { return {matrix, go, ge, delta}; }
};

constexpr int default_costs[4] = {5, -4, -3, -4};

// Large enough for every band used here: four rows of 2 delta + 3 + t cells.
std::vector<int> work_buffer() { return std::vector<int>(1 << 16, 12345); }

// ---------------------------------------------------------------------------------------
// SegmentScore

TEST(SegmentScore, SumsAlongTheDiagonal) {
  scoring_holder s(default_costs);
  const auto a = encode("ACGTACGTNN");
  const auto b = encode("ACGAACGTAC");
  const alignment_scoring sc = s.with(6);
  EXPECT_EQ(SegmentScore(sc, a.data(), 0, b.data(), 0, 0), 0);
  EXPECT_EQ(SegmentScore(sc, a.data(), 0, b.data(), 0, -3), 0);
  EXPECT_EQ(SegmentScore(sc, a.data(), 0, b.data(), 0, 8), 7 * 5 - 4);
  EXPECT_EQ(SegmentScore(sc, a.data(), 4, b.data(), 4, 6), 4 * 5 - 4 - 4);
}

TEST(SegmentScore, ReadsTheMatrixTransposed) {
  scoring_holder s(default_costs);
  // An asymmetric matrix as -C with 16 values builds it: A(first) against C(second) = -1,
  // C(first) against A(second) = -9.
  int values[16] = {5, -1, -3, -4, -9, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5};
  int max_abs = 5;
  build_matrix_from_values(s.matrix, values, max_abs);
  const auto a = encode("AAAA");
  const auto c = encode("CCCC");
  // Indexed [second letter][first letter]: first A against second C reads [C][A] = -9.
  EXPECT_EQ(SegmentScore(s.with(6), a.data(), 0, c.data(), 0, 4), -36);
  EXPECT_EQ(SegmentScore(s.with(6), c.data(), 0, a.data(), 0, 4), -4);
}

// The vector sum against the plain one: lengths across the blocks (64 pairs for scores that
// fit a byte, 16 for larger ones: both matrices are tried) and their tails, any offset, runs
// of bases only and runs with other codes (N, ambiguity codes, lower case) in some blocks, an
// asymmetric matrix, letters at the very end of an array (the reads must not pass it:
// AddressSanitizer watches). Skipped on a processor without AVX-512.
TEST(SegmentScore, VectorSumIsThePlainSum) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  const int small_values[16] = {5, -1, -3, -4, -9, 5, -4, -3, -3, -4, 6, -4, -4, -3, -4, 4};
  const int large_values[16] = {127, -128, -3, -4, -9, 5, -4, -3, -3, -4, 200, -4, -4, -3, -300, 4};
  for (const int* matrix_values : {small_values, large_values}) {
    SCOPED_TRACE(matrix_values == small_values ? "byte scores" : "scores beyond a byte");
    scoring_holder s(default_costs);
    int values[16];
    std::copy(matrix_values, matrix_values + 16, values);
    int max_abs = 9;
    build_matrix_from_values(s.matrix, values, max_abs);
    const int* cells = s.matrix[0];
    std::mt19937 rng(77);
    int with_other = 0, bases_only = 0;
    for (int trial = 0; trial < 20000; ++trial) {
      const int n = static_cast<int>(rng() % 200);
      const int o1 = static_cast<int>(rng() % 20), o2 = static_cast<int>(rng() % 20);
      const unsigned other_rate = trial % 3 == 0 ? 40 : 0;  // one pair in 40 not two bases
      auto draw = [&](int size) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(size));
        for (auto& c : v) c = static_cast<std::uint8_t>(other_rate && rng() % other_rate == 0 ? rng() % 32 : rng() % 4);
        return v;
      };
      const std::vector<std::uint8_t> a = draw(o1 + n), b = draw(o2 + n);
      int expected = 0;
      bool other = false;
      for (int i = 0; i < n; ++i) {
        expected += s.matrix[b[static_cast<std::size_t>(o2 + i)]][a[static_cast<std::size_t>(o1 + i)]];
        other = other || a[static_cast<std::size_t>(o1 + i)] > 3 || b[static_cast<std::size_t>(o2 + i)] > 3;
      }
      (other ? with_other : bases_only) += 1;
      ASSERT_EQ(segment_score_avx512(cells, a.data() + o1, b.data() + o2, n), expected)
          << "trial " << trial << " n " << n;
      ASSERT_EQ(SegmentScore(s.with(6), a.data(), o1, b.data(), o2, n), expected) << "trial " << trial;
    }
    EXPECT_GT(with_other, 2000);
    EXPECT_GT(bases_only, 10000);
  }
}

// ---------------------------------------------------------------------------------------
// GapScore: small bridges whose best score is worked out by hand.

struct gap_case {
  const char* name;
  const char* region1;  // the g1 letters after the earlier tuple on the first sequence
  const char* region2;
  int bound;
  int delta;
  int costs[4];
  int expected;
};
void PrintTo(const gap_case& c, std::ostream* os) { *os << c.name; }

class GapScoreCases : public testing::TestWithParam<gap_case> {};

TEST_P(GapScoreCases, BestBridge) {
  const gap_case& c = GetParam();
  scoring_holder s(c.costs);
  // Two letters of the earlier tuple before each region, and a letter after it: GapScore
  // must read exactly the g1 and g2 letters from e1 and e2.
  const auto a = encode(std::string("GG") + c.region1 + "T");
  const auto b = encode(std::string("CC") + c.region2 + "A");
  const int g1 = static_cast<int>(std::strlen(c.region1));
  const int g2 = static_cast<int>(std::strlen(c.region2));
  auto buffer = work_buffer();
  EXPECT_EQ(GapScore(s.with(c.delta), a.data(), 2, g1, b.data(), 2, g2, c.bound, buffer.data()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, GapScoreCases,
    testing::Values(
        // No letters between the tuples: no row, the start cell's 0.
        gap_case{"adjacent_tuples", "", "", 50, 6, {5, -4, -3, -4}, 0},
        // Only row 0: three letters against a gap, -16 - 2 x 4.
        gap_case{"second_side_only", "", "GTA", 50, 6, {5, -4, -3, -4}, -24},
        gap_case{"first_side_only", "CAT", "", 50, 6, {5, -4, -3, -4}, -24},
        gap_case{"identical", "ACG", "ACG", 50, 6, {5, -4, -3, -4}, 15},
        gap_case{"three_transversions", "AAA", "CCC", 50, 6, {5, -4, -3, -4}, -12},
        // Row 1 already holds every side cell below -15 (two rows running): both edges close
        // on offset 0 and the bridge fails with -bound, although the diagonal ends at -12.
        gap_case{"edges_close_before_the_diagonal_ends", "AAA", "CCC", 15, 6, {5, -4, -3, -4}, -15},
        // Four matches and one inserted letter: 20 - 16.
        gap_case{"one_insertion", "AAAA", "AAAAA", 50, 6, {5, -4, -3, -4}, 4},
        // A, a gap of four (-28), C: 10 - 28.
        gap_case{"long_insertion", "AC", "AGGGGC", 50, 6, {5, -4, -3, -4}, -18},
        // One gap state serves both sides: two letters of each side in a single run of four
        // costs -16 - 3 x 4 = -28, better than two -20 mismatches or two separate gaps (-40).
        gap_case{"gap_changing_side", "AA", "CC", 100, 6, {5, -20, -20, -20}, -28},
        // With delta 0 the band still holds offsets -1 and +1 above the start diagonal; the
        // end cell lies at offset t = 2 and a run of two costs -20.
        gap_case{"delta_zero_end_offset_two", "AC", "AGTC", 100, 0, {5, -4, -3, -4}, -10},
        // Row 1 trims offsets 2 to 7 (each below -20 there and in row 0), the end cell's offset
        // 5 with them, while offsets -1 to 1 live on: the bridge ACG + a gap of five (-17)
        // is lost and the end cell reads minus infinity.
        gap_case{"end_diagonal_cut_off", "ACG", "ACGTTTTT", 20, 1, {5, -4, -3, -4}, minus_infinity}),
    [](const testing::TestParamInfo<gap_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Extensions: worked cases.

enum class routine { right_greedy, right_banded, left_greedy, left_banded, right_ungapped, left_ungapped };

struct extension_case {
  const char* name;
  routine which;
  const char* text1;
  int origin1;  // e1 (right) or s1 (left)
  int room1;
  const char* text2;  // nullptr: a self comparison on text1's own array
  int origin2;
  int room2;
  int delta;
  int X;
  int best;
  int pos1;
  int pos2;
};
void PrintTo(const extension_case& c, std::ostream* os) { *os << c.name; }

void run_extension(const extension_case& c, int& best, int& pos1, int& pos2) {
  scoring_holder s(default_costs);
  const auto a = encode(c.text1);
  const auto b = c.text2 ? encode(c.text2) : a;
  const std::uint8_t* seq1 = a.data();
  const std::uint8_t* seq2 = c.text2 ? b.data() : a.data();
  const alignment_scoring sc = s.with(c.delta);
  auto buffer = work_buffer();
  best = 0;
  pos1 = c.origin1;
  pos2 = c.origin2;
  switch (c.which) {
    case routine::right_greedy:
      ExtendRightGreedy(sc, seq1, c.origin1, c.room1, seq2, c.origin2, c.room2, c.X, best, pos1, pos2);
      break;
    case routine::right_banded:
      ExtendRightBanded(sc, seq1, c.origin1, c.room1, seq2, c.origin2, c.room2, c.X, best, pos1, pos2,
                        buffer.data());
      break;
    case routine::left_greedy:
      ExtendLeftGreedy(sc, seq1, c.origin1, c.room1, seq2, c.origin2, c.room2, c.X, best, pos1, pos2);
      break;
    case routine::left_banded:
      ExtendLeftBanded(sc, seq1, c.origin1, c.room1, seq2, c.origin2, c.room2, c.X, best, pos1, pos2,
                       buffer.data());
      break;
    case routine::right_ungapped:
      ExtendRightUngapped(sc, seq1, c.origin1, c.room1, seq2, c.origin2, c.room2, c.X, best, pos1, pos2);
      break;
    case routine::left_ungapped:
      ExtendLeftUngapped(sc, seq1, c.origin1, c.room1, seq2, c.origin2, c.room2, c.X, best, pos1, pos2);
      break;
  }
}

class ExtensionCases : public testing::TestWithParam<extension_case> {};

TEST_P(ExtensionCases, BestAndEnds) {
  const extension_case& c = GetParam();
  int best, pos1, pos2;
  run_extension(c, best, pos1, pos2);
  EXPECT_EQ(best, c.best);
  EXPECT_EQ(pos1, c.pos1);
  EXPECT_EQ(pos2, c.pos2);
}

// Twenty identical letters after a 4-letter tuple, then letters that do not match.
const std::string twenty = "ACGTTGCAAGCTTACGGATC";
const std::string tuple = "GGGG";
const std::string stretch1 = tuple + twenty + "CCCCC";
const std::string stretch2 = tuple + twenty + "AAAAA";
// The same read from the right: the extension goes left from position 20.
const std::string left1 = "CCCCC" + twenty + tuple;
const std::string left2 = "AAAAA" + twenty + tuple;

// P, ten shared letters; then one letter inserted in the second sequence; then Q, thirty
// letters alternating A C, so that off the right diagonal each pair is a transversion.
const std::string P = "CGTTGCATTG";
const std::string Q = "ACACACACACACACACACACACACACACAC";
const std::string ins1 = P + Q;
const std::string ins2 = P + "C" + Q;
// Two inserted letters before Q4 (period 4): offsets 1, 2 and 3 away from its true
// diagonal every pair mismatches.
const std::string Q4 = "ACGTACGTACGTACGTACGTACGTACGTAC";
const std::string two1 = P + Q4;
const std::string two2 = P + "TT" + Q4;
std::string reversed(std::string s) {
  std::reverse(s.begin(), s.end());
  return s;
}
const std::string rev_ins1 = reversed(ins1);
const std::string rev_ins2 = reversed(ins2);

// Ten matches, sixteen transversions, thirty matches.
const std::string R = "TGCATCGATGGCTAGCTTAGGCATCGTACGATGCTAGCATG";
const std::string dip1 = P + std::string(16, 'A') + R.substr(0, 30);
const std::string dip2 = P + std::string(16, 'C') + R.substr(0, 30);

// Ten matches, then 32 or 31 transversions, then thirty matches: the ungapped walk stops once
// the score falls below -(X + best), here -75, which 50 - 4 x 32 does and 50 - 4 x 31 does not.
const std::string drop1 = P + std::string(32, 'A') + R.substr(0, 30);
const std::string drop2 = P + std::string(32, 'C') + R.substr(0, 30);
const std::string hold1 = P + std::string(31, 'A') + R.substr(0, 30);
const std::string hold2 = P + std::string(31, 'C') + R.substr(0, 30);

const std::string homopolymer = std::string(30, 'A');
const std::string homopolymer_c = std::string(20, 'A') + "C" + std::string(9, 'A');

INSTANTIATE_TEST_SUITE_P(
    Worked, ExtensionCases,
    testing::Values(
        extension_case{"banded_identical_rooms_20_20", routine::right_banded, stretch1.c_str(), 4, 20,
                       stretch2.c_str(), 4, 20, 6, 25, 100, 24, 24},
        extension_case{"banded_identical_rooms_12_20", routine::right_banded, stretch1.c_str(), 4, 12,
                       stretch2.c_str(), 4, 20, 6, 25, 60, 16, 16},
        extension_case{"banded_left_identical_rooms_20_20", routine::left_banded, left1.c_str(), 25, 20,
                       left2.c_str(), 25, 20, 6, 25, 100, 5, 5},
        // The greedy walk stops delta letters short of the room: n = 20 - 6.
        extension_case{"greedy_identical_rooms_20_20", routine::right_greedy, stretch1.c_str(), 4, 20,
                       stretch2.c_str(), 4, 20, 6, 25, 70, 18, 18},
        extension_case{"greedy_delta_zero_rooms_20_20", routine::right_greedy, stretch1.c_str(), 4, 20,
                       stretch2.c_str(), 4, 20, 0, 25, 100, 24, 24},
        // Going left only counts below n are scored: 19 letters.
        extension_case{"greedy_left_delta_zero_rooms_20_20", routine::left_greedy, left1.c_str(), 25, 20,
                       left2.c_str(), 25, 20, 0, 25, 95, 6, 6},
        extension_case{"greedy_rooms_not_above_delta", routine::right_greedy, stretch1.c_str(), 4, 6,
                       stretch2.c_str(), 4, 20, 6, 25, 0, 4, 4},
        extension_case{"greedy_left_rooms_not_above_delta", routine::left_greedy, left1.c_str(), 25, 20,
                       left2.c_str(), 25, 5, 5, 25, 0, 25, 25},
        // The first pair (-4) is already below -X = -3: nothing is extended.
        extension_case{"banded_first_pair_below_floor", routine::right_banded, "GGGGT" "ACGTACGT", 4, 9,
                       "GGGGA" "ACGTACGT", 4, 9, 6, 3, 0, 4, 4},
        extension_case{"greedy_first_pair_below_floor", routine::right_greedy, "GGGGT" "ACGTACGT", 4, 9,
                       "GGGGA" "ACGTACGT", 4, 9, 0, 3, 0, 4, 4},
        // Along the diagonal 5 10 7 4 0 5 10: the first 10 is kept (and no gapped path comes
        // near it), so the ends stay after two letters.
        extension_case{"equal_score_later_is_not_taken", routine::right_banded, "GAAGGCAAT", 1, 7, "CAAAAAAAG",
                       1, 7, 2, 25, 10, 3, 3},
        extension_case{"greedy_equal_score_later_is_not_taken", routine::right_greedy, "GAAGGCAAT", 1, 7,
                       "CAAAAAAAG", 1, 7, 0, 25, 10, 3, 3},
        // One inserted letter. Greedy: 50 on diagonal 0 (resume at offset 9), which then falls
        // below -25; shift +1 restarts at 50 - 20 and rescored P[9] against the insertion
        // (-4) before 28 matches: 166 at n = 38. Banded: 50 - 16 + 150 = 184.
        extension_case{"greedy_shift_after_insertion", routine::right_greedy, ins1.c_str(), 0, 40,
                       ins2.c_str(), 0, 41, 2, 25, 166, 38, 39},
        extension_case{"banded_insertion", routine::right_banded, ins1.c_str(), 0, 40, ins2.c_str(), 0, 41, 2,
                       25, 184, 40, 41},
        // Going left the next pass resumes after the best letter: 50 - 20 + 27 x 5.
        extension_case{"greedy_left_shift_after_insertion", routine::left_greedy, rev_ins1.c_str(), 40, 40,
                       rev_ins2.c_str(), 41, 41, 2, 25, 165, 3, 3},
        extension_case{"banded_left_insertion", routine::left_banded, rev_ins1.c_str(), 40, 40,
                       rev_ins2.c_str(), 41, 41, 2, 25, 184, 0, 0},
        // delta 0: the band still reaches offsets -1 and +1, so one insertion is bridged (184),
        // two are not (50: every pair off P's diagonal mismatches); with delta 1 the two are
        // one gap of two (-20): 50 - 20 + 150. Greedy makes its single pass on diagonal 0.
        extension_case{"banded_delta_zero_one_insertion", routine::right_banded, ins1.c_str(), 0, 40,
                       ins2.c_str(), 0, 41, 0, 25, 184, 40, 41},
        extension_case{"banded_delta_zero_two_insertions", routine::right_banded, two1.c_str(), 0, 40,
                       two2.c_str(), 0, 42, 0, 25, 50, 10, 10},
        extension_case{"banded_delta_one_two_insertions", routine::right_banded, two1.c_str(), 0, 40,
                       two2.c_str(), 0, 42, 1, 25, 180, 40, 42},
        extension_case{"greedy_delta_zero_single_pass", routine::right_greedy, ins1.c_str(), 0, 40,
                       ins2.c_str(), 0, 41, 0, 25, 50, 10, 10},
        // The floor is absolute. Sixteen transversions take the diagonal from 50 to -14:
        // greedy (delta 0) stays above -25 and reaches 50 - 64 + 150; in the band the side
        // cells fall below -25 and the edges close on offset 0, ending at 50.
        extension_case{"greedy_dip_above_floor", routine::right_greedy, dip1.c_str(), 0, 56, dip2.c_str(), 0,
                       56, 0, 25, 136, 56, 56},
        extension_case{"banded_dip_closes_the_band", routine::right_banded, dip1.c_str(), 0, 56, dip2.c_str(),
                       0, 56, 0, 25, 50, 10, 10},
        extension_case{"banded_dip_with_a_lower_floor", routine::right_banded, dip1.c_str(), 0, 56,
                       dip2.c_str(), 0, 56, 0, 100, 136, 56, 56},
        // Self comparison from e1 = e2: the identity diagonal is never used. Greedy: pass 0
        // stops at once, shift +1 starts at -20 and gains 5 per letter up to n = 14: 50.
        extension_case{"self_greedy_identity_diagonal", routine::right_greedy, homopolymer.c_str(), 5, 20,
                       nullptr, 5, 20, 6, 25, 50, 19, 20},
        // Banded: offsets -1 and +1 both reach 19 x 5 - 16 = 79 in row 19; with equal rooms the
        // first sequence is the longer side, so offset -1 (the lower, taken first) is 19
        // letters of the first against 20 of the second.
        extension_case{"self_banded_tie_takes_lower_offset", routine::right_banded, homopolymer.c_str(), 5,
                       20, nullptr, 5, 20, 6, 25, 79, 24, 25},
        // room1 < room2 makes the second sequence the longer side: offset -1 becomes 20
        // letters of the first against 19 of the second. The C after them keeps row 20 at 75.
        extension_case{"self_banded_second_side_longer", routine::right_banded, homopolymer_c.c_str(), 0, 20,
                       nullptr, 0, 21, 6, 25, 79, 20, 19},
        extension_case{"self_greedy_left_identity_diagonal", routine::left_greedy, homopolymer.c_str(), 25,
                       20, nullptr, 25, 20, 6, 25, 45, 12, 11},
        // The ungapped walk of a single hit: one diagonal, limited by the smaller room.
        extension_case{"ungapped_identical_rooms_20_20", routine::right_ungapped, stretch1.c_str(), 4, 20,
                       stretch2.c_str(), 4, 20, 6, 25, 100, 24, 24},
        extension_case{"ungapped_identical_rooms_12_20", routine::right_ungapped, stretch1.c_str(), 4, 12,
                       stretch2.c_str(), 4, 20, 6, 25, 60, 16, 16},
        extension_case{"ungapped_left_identical_rooms_20_20", routine::left_ungapped, left1.c_str(), 25, 20,
                       left2.c_str(), 25, 20, 6, 25, 100, 5, 5},
        extension_case{"ungapped_left_rooms_20_12", routine::left_ungapped, left1.c_str(), 25, 20, left2.c_str(),
                       25, 12, 6, 25, 60, 13, 13},
        extension_case{"ungapped_empty_room", routine::right_ungapped, stretch1.c_str(), 4, 0, stretch2.c_str(),
                       4, 20, 6, 25, 0, 4, 4},
        extension_case{"ungapped_first_pair_below_minus_x", routine::right_ungapped, "GGGGT" "ACGTACGT", 4, 9,
                       "GGGGA" "ACGTACGT", 4, 9, 0, 3, 0, 4, 4},
        extension_case{"ungapped_stops_below_minus_x_plus_best", routine::right_ungapped, drop1.c_str(), 0, 72,
                       drop2.c_str(), 0, 72, 0, 25, 50, 10, 10},
        extension_case{"ungapped_walks_through_a_dip_above_it", routine::right_ungapped, hold1.c_str(), 0, 71,
                       hold2.c_str(), 0, 71, 0, 25, 76, 71, 71},
        extension_case{"ungapped_equal_score_later_is_not_taken", routine::right_ungapped, "GAAGGCAAT", 1, 7,
                       "CAAAAAAAG", 1, 7, 0, 25, 10, 3, 3},
        // Unlike the gapped walks, it scores a letter against itself.
        extension_case{"ungapped_self_identity_diagonal", routine::right_ungapped, homopolymer.c_str(), 5, 20,
                       nullptr, 5, 20, 6, 25, 100, 25, 25}),
    [](const testing::TestParamInfo<extension_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The banded routines against a plain full-matrix dynamic programme, where neither the band
// nor the floor can bind (delta above both rooms, X far below any real score).

constexpr int plain_minus_infinity = minus_infinity;

struct plain_dp {
  // H and G over (i, j), 0 <= i <= n1, 0 <= j <= n2, with the same scoring model: one gap
  // state for both sides, so a gap run that changes side pays an extension only.
  int n1, n2;
  std::vector<int> H, G;
  int& h(int i, int j) { return H[static_cast<std::size_t>(i) * (n2 + 1) + j]; }
  int& g(int i, int j) { return G[static_cast<std::size_t>(i) * (n2 + 1) + j]; }

  template <typename Letter1, typename Letter2, typename Same>
  plain_dp(int n1_, int n2_, int const* const* m, int go, int ge, Letter1 letter1, Letter2 letter2, Same same)
      : n1(n1_), n2(n2_), H(static_cast<std::size_t>(n1_ + 1) * (n2_ + 1)), G(H.size()) {
    for (int i = 0; i <= n1; ++i) {
      for (int j = 0; j <= n2; ++j) {
        if (i == 0 && j == 0) {
          h(0, 0) = 0;
          g(0, 0) = plain_minus_infinity;
          continue;
        }
        int hv = plain_minus_infinity;
        if (i > 0 && j > 0)
          hv = same(i, j) ? plain_minus_infinity
                          : m[letter1(i)][letter2(j)] + std::max(h(i - 1, j - 1), g(i - 1, j - 1));
        int gv = plain_minus_infinity;
        bool any = false;
        auto take = [&](int v) {
          gv = any ? std::max(gv, v) : v;
          any = true;
        };
        if (i > 0) {
          take(ge + g(i - 1, j));
          take(go + h(i - 1, j));
        }
        if (j > 0) {
          take(ge + g(i, j - 1));
          take(go + h(i, j - 1));
        }
        h(i, j) = hv;
        g(i, j) = gv;
      }
    }
  }
};

std::vector<std::uint8_t> random_codes(std::mt19937& rng, int n) {
  // Mostly A C G T, with some lower case and ambiguity codes to exercise the whole matrix.
  std::vector<std::uint8_t> codes(static_cast<std::size_t>(n));
  for (auto& c : codes) {
    const unsigned r = rng() % 16;
    c = static_cast<std::uint8_t>(r < 12 ? r % 4 : (r == 12 ? 6 : 16 + rng() % 6));
  }
  return codes;
}

// A copy with about a quarter of the letters substituted, inserted or deleted.
std::vector<std::uint8_t> mutated(std::mt19937& rng, const std::vector<std::uint8_t>& source) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t c : source) {
    const unsigned r = rng() % 16;
    if (r == 0) continue;
    if (r == 1) out.push_back(static_cast<std::uint8_t>(rng() % 4));
    out.push_back(r < 4 ? static_cast<std::uint8_t>(rng() % 4) : c);
  }
  return out;
}

TEST(GapScoreRandom, MatchesTheFullMatrixWhenTheBandIsWide) {
  std::mt19937 rng(20240611);
  scoring_holder s(default_costs);
  auto buffer = work_buffer();
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const auto a = random_codes(rng, 40);
    const auto b = (trial % 2) ? mutated(rng, a) : random_codes(rng, 40);
    const int e1 = static_cast<int>(rng() % 5), e2 = static_cast<int>(rng() % 5);
    const int g1 = static_cast<int>(rng() % 28), g2 = static_cast<int>(rng() % 28);
    if (e2 + g2 > static_cast<int>(b.size())) continue;
    const alignment_scoring sc = s.with(30);
    plain_dp ref(
        g1, g2, sc.matrix, sc.gap_open, sc.gap_extend, [&](int i) { return a[e1 + i - 1]; },
        [&](int j) { return b[e2 + j - 1]; }, [](int, int) { return false; });
    const int expected = std::max(ref.h(g1, g2), ref.g(g1, g2));
    ASSERT_EQ(GapScore(sc, a.data(), e1, g1, b.data(), e2, g2, 100000000, buffer.data()), expected)
        << "g1 " << g1 << " g2 " << g2;
  }
}

// Best cell of the plain matrix, taken in the banded routines' visiting order: rows
// r = min(l, s) upward, offsets d = l - s upward, where l counts the longer side's letters.
struct best_cell {
  int score = 0, i = 0, j = 0;
};

best_cell plain_best(plain_dp& ref, int room1, int room2, int delta) {
  const bool long_is_second = room1 < room2;
  best_cell best;
  for (int r = 1; r <= std::min(room1, room2); ++r) {
    for (int d = -(delta + 1); d <= delta + 1; ++d) {
      const int l = d >= 0 ? r + d : r, s = d >= 0 ? r : r - d;
      const int i = long_is_second ? s : l, j = long_is_second ? l : s;
      if (i > room1 || j > room2) continue;
      if (ref.h(i, j) > best.score) best = {ref.h(i, j), i, j};
    }
  }
  return best;
}

TEST(ExtensionRandom, BandedMatchesTheFullMatrixWhenNothingBinds) {
  std::mt19937 rng(77);
  scoring_holder s(default_costs);
  auto buffer = work_buffer();
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const bool self = trial % 5 == 0;
    const auto a = random_codes(rng, 70);
    const auto b = self ? a : mutated(rng, a);
    const std::uint8_t* seq1 = a.data();
    const std::uint8_t* seq2 = self ? a.data() : b.data();
    const int size2 = static_cast<int>(b.size());
    const int room1 = static_cast<int>(rng() % 31), room2 = static_cast<int>(rng() % 31);
    const int delta = 31;
    const alignment_scoring sc = s.with(delta);
    const bool right = trial % 2 == 0;
    // Right: from exclusive ends e1, e2; left: from starts s1, s2.
    const int o1 = right ? static_cast<int>(rng() % 8) : 32 + static_cast<int>(rng() % 8);
    const int o2 = right ? static_cast<int>(rng() % 8) : std::min(32 + static_cast<int>(rng() % 8), size2);
    if (right && o2 + room2 > size2) continue;
    if (!right && o2 - room2 < 0) continue;
    auto index1 = [&](int i) { return right ? o1 + i - 1 : o1 - i; };
    auto index2 = [&](int j) { return right ? o2 + j - 1 : o2 - j; };
    plain_dp ref(
        room1, room2, sc.matrix, sc.gap_open, sc.gap_extend, [&](int i) { return seq1[index1(i)]; },
        [&](int j) { return seq2[index2(j)]; },
        [&](int i, int j) { return seq1 + index1(i) == seq2 + index2(j); });
    const best_cell expected = plain_best(ref, room1, room2, delta);
    int best = 0, pos1 = o1, pos2 = o2;
    if (right)
      ExtendRightBanded(sc, seq1, o1, room1, seq2, o2, room2, 1000000, best, pos1, pos2, buffer.data());
    else
      ExtendLeftBanded(sc, seq1, o1, room1, seq2, o2, room2, 1000000, best, pos1, pos2, buffer.data());
    ASSERT_EQ(best, expected.score);
    if (expected.score > 0) {
      ASSERT_EQ(pos1, right ? o1 + expected.i : o1 - expected.i);
      ASSERT_EQ(pos2, right ? o2 + expected.j : o2 - expected.j);
    } else {
      ASSERT_EQ(pos1, o1);
      ASSERT_EQ(pos2, o2);
    }
  }
}

// A real floor and a narrow band only ever remove paths: the banded best never exceeds the
// unconstrained one, and the routines write nothing outside their four rows.
TEST(ExtensionRandom, BandAndFloorOnlyRemovePaths) {
  std::mt19937 rng(4242);
  scoring_holder s(default_costs);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const auto a = random_codes(rng, 160);
    const auto b = mutated(rng, a);
    const int room = std::min(142, static_cast<int>(b.size()));
    const int delta = static_cast<int>(rng() % 8);
    const int X = 5 + static_cast<int>(rng() % 40);
    const alignment_scoring sc = s.with(delta);
    const int width = 2 * delta + 3;
    std::vector<int> buffer(static_cast<std::size_t>(4 * width + 8), 777);
    int best = 0, e1 = 0, e2 = 0;
    ExtendRightBanded(sc, a.data(), 0, room, b.data(), 0, room, X, best, e1, e2, buffer.data());
    for (std::size_t k = static_cast<std::size_t>(4 * width); k < buffer.size(); ++k) ASSERT_EQ(buffer[k], 777);

    plain_dp ref(
        room, room, sc.matrix, sc.gap_open, sc.gap_extend, [&](int i) { return a[i - 1]; },
        [&](int j) { return b[j - 1]; }, [](int, int) { return false; });
    const best_cell unconstrained = plain_best(ref, room, room, room);
    ASSERT_LE(best, unconstrained.score);
    ASSERT_GE(best, 0);
    if (best > 0) {
      // The reported ends carry exactly the reported score in the full matrix or better.
      ASSERT_LE(best, ref.h(e1, e2));
      ASSERT_LE(std::abs((e1 - e2)), delta + 1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The kernels against plain cell-by-cell versions of the same routines, on random inputs where
// the band, the floor, the rooms and self comparisons all bind: every result must be the same,
// ties, trimmed end cells and unreachable cells included.

// The banded routine one cell at a time, in the order the recurrences are written: per row the
// H of every usable live cell by increasing offset, then the floor at both edges, then G from
// offset 0 outwards.
template <int Direction, bool Bridge>
int plain_banded(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int len1,
                 const std::uint8_t* seq2, int origin2, int len2, int floor_magnitude, int* buffer, int& best,
                 int& pos1, int& pos2) {
  const int delta = sc.delta;
  const int go = sc.gap_open;
  const int ge = sc.gap_extend;
  const int floor = -floor_magnitude;
  const int t = Bridge ? std::abs(len1 - len2) : 0;
  const int band_low = -(delta + 1);
  const int band_high = delta + 1 + t;
  const int width = band_high - band_low + 1;
  int* h_prev = buffer - band_low;
  int* g_prev = h_prev + width;
  int* h_cur = g_prev + width;
  int* g_cur = h_cur + width;
  const bool long_is_second = len1 < len2;
  const int len_long = long_is_second ? len2 : len1;
  const int len_short = long_is_second ? len1 : len2;
  for (int d = band_low; d <= band_high; ++d) {
    const bool usable = d >= -len_short && d <= len_long;
    h_prev[d] = d == 0 ? 0 : minus_infinity;
    g_prev[d] = d != 0 && usable ? go + (std::abs(d) - 1) * ge : minus_infinity;
  }
  if (len_short == 0) {
    if constexpr (Bridge) return std::max(h_prev[t], g_prev[t]);
    return 0;
  }
  int const* const* matrix = sc.matrix;
  auto letter1 = [&](int i) { return seq1 + (Direction > 0 ? origin1 + i - 1 : origin1 - i); };
  auto letter2 = [&](int j) { return seq2 + (Direction > 0 ? origin2 + j - 1 : origin2 - j); };
  int low = band_low;
  int high = band_high;
  for (int r = 1; r <= len_short; ++r) {
    const int usable_low = std::max(low, r - len_short);
    const int usable_high = std::min(high, len_long - r);
    for (int d = low; d < usable_low; ++d) h_cur[d] = g_cur[d] = minus_infinity;
    for (int d = usable_high + 1; d <= high; ++d) h_cur[d] = g_cur[d] = minus_infinity;
    for (int d = usable_low; d <= usable_high; ++d) {
      const int l = d >= 0 ? r + d : r;
      const int s = d >= 0 ? r : r - d;
      const int i = long_is_second ? s : l;
      const int j = long_is_second ? l : s;
      const std::uint8_t* a = letter1(i);
      const std::uint8_t* b = letter2(j);
      const int h = a == b ? minus_infinity : matrix[*a][*b] + std::max(h_prev[d], g_prev[d]);
      h_cur[d] = h;
      if constexpr (!Bridge) {
        if (h > best) {
          best = h;
          pos1 = Direction > 0 ? origin1 + i : origin1 - i;
          pos2 = Direction > 0 ? origin2 + j : origin2 - j;
        }
      }
    }
    while (low < 0 && h_cur[low] < floor && h_prev[low] < floor) {
      h_cur[low] = g_cur[low] = h_prev[low] = g_prev[low] = minus_infinity;
      ++low;
    }
    while (high > 0 && h_cur[high] < floor && h_prev[high] < floor) {
      h_cur[high] = g_cur[high] = h_prev[high] = g_prev[high] = minus_infinity;
      --high;
    }
    if (low == 0 && high == 0) return floor;
    g_cur[0] = std::max(ge + std::max(g_prev[-1], g_prev[1]), go + std::max(h_prev[-1], h_prev[1]));
    const int g_low = std::max(low, r - len_short);
    const int g_high = std::min(high, len_long - r);
    for (int d = -1; d >= g_low; --d) {
      int g = std::max(ge + g_cur[d + 1], go + h_cur[d + 1]);
      if (d - 1 >= low) g = std::max(g, std::max(ge + g_prev[d - 1], go + h_prev[d - 1]));
      g_cur[d] = g;
    }
    for (int d = 1; d <= g_high; ++d) {
      int g = std::max(ge + g_cur[d - 1], go + h_cur[d - 1]);
      if (d + 1 <= high) g = std::max(g, std::max(ge + g_prev[d + 1], go + h_prev[d + 1]));
      g_cur[d] = g;
    }
    std::swap(h_prev, h_cur);
    std::swap(g_prev, g_cur);
  }
  if constexpr (Bridge) return std::max(h_prev[t], g_prev[t]);
  return 0;
}

int greedy_shift(int pass) { return pass % 2 == 1 ? (pass + 1) / 2 : -(pass / 2); }

// The greedy walks one letter at a time, every test made on every letter.
void plain_right_greedy(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                        const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1, int& end2) {
  const int delta = sc.delta;
  const int n = std::min(room1, room2) - delta;
  if (n <= 0) return;
  int best_shift = 0;
  int resume = 0;
  for (int pass = 0; pass < 2 * delta + 1; ++pass) {
    const int shift = greedy_shift(pass);
    int score = pass == 0 ? 0 : best + sc.gap_open + std::abs(shift - best_shift) * sc.gap_extend;
    int k = resume;
    if (e2 + shift + k >= 0) {
      for (; k < n; ++k) {
        const std::uint8_t* a = seq1 + e1 + k;
        const std::uint8_t* b = seq2 + e2 + shift + k;
        score += sc.matrix[*a][*b];
        if (score < -X) break;
        if (a == b) break;
        if (score > best) {
          best = score;
          end1 = e1 + k + 1;
          end2 = e2 + shift + k + 1;
          best_shift = shift;
          resume = k;
        }
      }
      if (k == n) return;
    }
  }
}

void plain_left_greedy(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                       const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1, int& start2) {
  const int delta = sc.delta;
  const int n = std::min(room1, room2) - delta;
  if (n <= 0) return;
  int best_shift = 0;
  int resume = 0;
  for (int pass = 0; pass < 2 * delta + 1; ++pass) {
    const int shift = greedy_shift(pass);
    int score = pass == 0 ? 0 : best + sc.gap_open + std::abs(shift - best_shift) * sc.gap_extend;
    int c = resume + 1;
    for (; c < n; ++c) {
      const std::uint8_t* a = seq1 + (s1 - c);
      const std::uint8_t* b = seq2 + (s2 - shift - c);
      score += sc.matrix[*a][*b];
      if (score < -X) break;
      if (a == b) break;
      if (score > best) {
        best = score;
        start1 = s1 - c;
        start2 = s2 - shift - c;
        best_shift = shift;
        resume = c;
      }
    }
    if (c >= n) return;
  }
}

// One random trial: a 32 x 32 matrix (the cost model, 16 values that may be asymmetric, or any
// values at all), gap costs, delta, floors, and two sequences laid out so that every routine
// has the rooms it is given and nothing more: the regions touch the ends of their arrays, so
// that the address sanitizer catches a read beyond them.
struct random_trial {
  int** matrix = int_directtable(32, 32);
  alignment_scoring sc{};
  std::vector<std::uint8_t> codes1, codes2;
  const std::uint8_t* seq1 = nullptr;
  const std::uint8_t* seq2 = nullptr;
  bool self = false;
  random_trial(const random_trial&) = delete;
  random_trial& operator=(const random_trial&) = delete;
  random_trial() = default;
  ~random_trial() { std::free(matrix); }

  void draw_matrix(std::mt19937& rng) {
    const unsigned kind = rng() % 4;
    int max_abs = 0;
    if (kind == 0) {
      build_matrix_from_costs(matrix, default_costs, max_abs);
    } else if (kind == 1) {
      const int costs[4] = {1 + static_cast<int>(rng() % 9), -static_cast<int>(rng() % 9),
                            -static_cast<int>(rng() % 9), -static_cast<int>(rng() % 9)};
      build_matrix_from_costs(matrix, costs, max_abs);
    } else if (kind == 2) {
      int values[16];
      for (int& v : values) v = static_cast<int>(rng() % 15) - 9;
      build_matrix_from_values(matrix, values, max_abs);
    } else {
      for (int a = 0; a < 32; ++a)
        for (int b = 0; b < 32; ++b) matrix[a][b] = static_cast<int>(rng() % 21) - 12;
    }
  }

  // The kind of second sequence: a mutated copy of the first (long paths, gaps that pay),
  // unrelated letters, or the first array itself.
  void draw_kind(std::mt19937& rng) {
    kind = static_cast<int>(rng() % 4);
    self = kind == 0;
  }

  // Letters: mostly A C G T, or any of the 32 codes. Both arrays are exactly as long as asked.
  void draw_sequences(std::mt19937& rng, int size1, int size2) {
    const bool all_codes = rng() % 3 == 0;
    auto draw = [&](int n) {
      std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
      for (auto& c : v) c = static_cast<std::uint8_t>(all_codes ? rng() % 32 : rng() % 4);
      return v;
    };
    codes1 = draw(size1);
    if (kind == 1) {
      std::vector<std::uint8_t> copy = mutated(rng, codes1);
      copy.resize(static_cast<std::size_t>(size2), 3);
      codes2.assign(copy.begin(), copy.end());
      codes2.shrink_to_fit();
    } else if (!self) {
      codes2 = draw(size2);
    }
    seq1 = codes1.data();
    seq2 = self ? codes1.data() : codes2.data();
  }
  int kind = 0;
};

// A copy of a matrix whose rows lie apart, each in its own block (allocated last row first),
// for the kernels' paths that read a matrix row by row.
class matrix_rows_apart {
 public:
  explicit matrix_rows_apart(int const* const* matrix) : rows_(32), pointers_(32) {
    for (int k = 31; k >= 0; --k) {
      rows_[static_cast<std::size_t>(k)].assign(matrix[k], matrix[k] + 32);
      pointers_[static_cast<std::size_t>(k)] = rows_[static_cast<std::size_t>(k)].data();
    }
  }
  int* const* matrix() const { return pointers_.data(); }

 private:
  std::vector<std::vector<int>> rows_;
  std::vector<int*> pointers_;
};

// Draws 0 often, then small and large values.
int draw_length(std::mt19937& rng) {
  const unsigned r = rng() % 10;
  if (r == 0) return 0;
  if (r < 3) return static_cast<int>(rng() % 8);
  return static_cast<int>(rng() % 201);
}

int draw_floor_magnitude(std::mt19937& rng) {
  const unsigned r = rng() % 8;
  if (r == 0) return 0;
  if (r == 1) return -static_cast<int>(rng() % 20);  // a floor above zero
  if (r == 2) return 100000000;
  if (r == 3) return 2000000000;  // below minus infinity: nothing is ever trimmed
  return static_cast<int>(rng() % 120);
}

void draw_scoring(std::mt19937& rng, random_trial& trial) {
  trial.draw_matrix(rng);
  const int go = rng() % 6 == 0 ? 0 : -static_cast<int>(rng() % 25);
  const int ge = rng() % 6 == 0 ? 0 : -static_cast<int>(rng() % 9);
  trial.sc = {trial.matrix, go, ge, static_cast<int>(rng() % 9)};
}

constexpr int guard = 555555;

// A buffer of exactly the cells the routine may use, with garbage in it, and a guard after it.
std::vector<int> guarded_buffer(std::mt19937& rng, int cells) {
  std::vector<int> buffer(static_cast<std::size_t>(cells) + 16, guard);
  for (int k = 0; k < cells; ++k) buffer[static_cast<std::size_t>(k)] = static_cast<int>(rng());
  return buffer;
}

void expect_guard(const std::vector<int>& buffer, int cells) {
  for (std::size_t k = static_cast<std::size_t>(cells); k < buffer.size(); ++k) ASSERT_EQ(buffer[k], guard);
}

TEST(GapScoreDifferential, SameAsThePlainRoutine) {
  std::mt19937 rng(31337);
  for (int trial_number = 0; trial_number < 10000; ++trial_number) {
    SCOPED_TRACE(trial_number);
    random_trial trial;
    draw_scoring(rng, trial);
    const int g1 = draw_length(rng);
    // The second gap near the first (the common case), or anywhere.
    const int g2 = rng() % 2 ? std::max(0, g1 + static_cast<int>(rng() % 17) - 8) : draw_length(rng);
    const int e1 = static_cast<int>(rng() % 4), e2 = static_cast<int>(rng() % 4);
    trial.draw_kind(rng);
    // A self comparison puts the second region anywhere near the first.
    const int size1 = trial.self ? e1 + g1 + 210 : e1 + g1;
    trial.draw_sequences(rng, size1, e2 + g2);
    const int o2 = trial.self ? std::clamp(e1 + static_cast<int>(rng() % 21) - 10, 0, size1 - g2) : e2;
    const int bound = draw_floor_magnitude(rng);
    const int cells = 4 * (2 * trial.sc.delta + 3 + std::abs(g1 - g2));
    std::vector<int> buffer = guarded_buffer(rng, cells);
    std::vector<int> plain_buffer(static_cast<std::size_t>(cells));
    int b0 = 0, p1 = 0, p2 = 0;
    const int expected = plain_banded<+1, true>(trial.sc, trial.seq1, e1, g1, trial.seq2, o2, g2, bound,
                                                plain_buffer.data(), b0, p1, p2);
    ASSERT_EQ(GapScore(trial.sc, trial.seq1, e1, g1, trial.seq2, o2, g2, bound, buffer.data()), expected)
        << "g1 " << g1 << " g2 " << g2 << " delta " << trial.sc.delta << " bound " << bound << " self "
        << trial.self;
    ASSERT_NO_FATAL_FAILURE(expect_guard(buffer, cells));
  }
}

enum class side { right, left };

struct extension_result {
  int best, pos1, pos2;
  bool operator==(const extension_result&) const = default;
};
std::ostream& operator<<(std::ostream& os, const extension_result& r) {
  return os << "best " << r.best << " at " << r.pos1 << ", " << r.pos2;
}

TEST(ExtensionDifferential, SameAsThePlainRoutines) {
  std::mt19937 rng(2718);
  for (int trial_number = 0; trial_number < 10000; ++trial_number) {
    SCOPED_TRACE(trial_number);
    random_trial trial;
    draw_scoring(rng, trial);
    const side way = rng() % 2 ? side::right : side::left;
    const int room1 = draw_length(rng), room2 = draw_length(rng);
    const int delta = trial.sc.delta;
    // Going right the walks read from e1, e2 (the greedy walk up to delta letters before e2);
    // going left from s1 - 1, s2 - 1 down, and the greedy walk up to s2 + delta - 1.
    const int near = static_cast<int>(rng() % (delta + 2));
    int o1, o2, size1, size2;
    if (way == side::right) {
      o1 = static_cast<int>(rng() % 4);
      o2 = near;
      size1 = o1 + room1;
      size2 = o2 + room2;
    } else {
      o1 = room1;
      o2 = room2;
      size1 = o1 + static_cast<int>(rng() % 4);
      size2 = o2 + delta;
    }
    trial.draw_kind(rng);
    trial.draw_sequences(rng, trial.self ? std::max(size1, size2) + 8 : size1, size2);
    if (trial.self) {
      // One array: place the second origin anywhere that leaves it its room, often right on
      // or next to the first origin, so that the identity diagonal crosses the band.
      const int size = static_cast<int>(trial.codes1.size());
      const int lo = way == side::right ? 0 : room2;
      const int hi = way == side::right ? size - room2 : size - delta;
      if (lo > hi) continue;
      o2 = std::clamp(o1 + static_cast<int>(rng() % (2 * delta + 5)) - (delta + 2), lo, hi);
    }
    const int X = draw_floor_magnitude(rng);
    const int start_best = rng() % 8 == 0 ? static_cast<int>(rng() % 30) : 0;
    const extension_result start{start_best, o1, o2};

    // The banded routines.
    {
      const int cells = 4 * (2 * delta + 3);
      std::vector<int> buffer = guarded_buffer(rng, cells);
      std::vector<int> plain_buffer(static_cast<std::size_t>(cells));
      extension_result expected = start, got = start;
      if (way == side::right) {
        plain_banded<+1, false>(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, plain_buffer.data(),
                                expected.best, expected.pos1, expected.pos2);
        ExtendRightBanded(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got.best, got.pos1, got.pos2,
                          buffer.data());
      } else {
        plain_banded<-1, false>(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, plain_buffer.data(),
                                expected.best, expected.pos1, expected.pos2);
        ExtendLeftBanded(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got.best, got.pos1, got.pos2,
                         buffer.data());
      }
      ASSERT_EQ(got, expected) << "banded, rooms " << room1 << " " << room2 << " delta " << delta << " X " << X
                               << " self " << trial.self;
      ASSERT_NO_FATAL_FAILURE(expect_guard(buffer, cells));
    }

    // The greedy walks; going right a shift before the start of the second array is skipped.
    {
      extension_result expected = start, got = start;
      if (way == side::right) {
        plain_right_greedy(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, expected.best,
                           expected.pos1, expected.pos2);
        ExtendRightGreedy(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got.best, got.pos1,
                          got.pos2);
      } else {
        plain_left_greedy(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, expected.best, expected.pos1,
                          expected.pos2);
        ExtendLeftGreedy(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got.best, got.pos1,
                         got.pos2);
      }
      ASSERT_EQ(got, expected) << "greedy, rooms " << room1 << " " << room2 << " delta " << delta << " X " << X
                               << " self " << trial.self;
    }
  }
}

// The single-hit extension as the scan first wrote it: two loops, one per direction.
struct plain_ungapped_result {
  int best_right, end2, best_left, start2;
  bool operator==(const plain_ungapped_result&) const = default;
};

plain_ungapped_result plain_single_hit(int* const* M, const std::vector<std::uint8_t>& indexed, int Q,
                                       const std::vector<std::uint8_t>& scanned, int P, int X) {
  const int indexed_size = static_cast<int>(indexed.size()), scanned_size = static_cast<int>(scanned.size());
  int best_right = 0, H = P;
  if (P < scanned_size && Q < indexed_size) {
    int score = 0;
    for (int k = 0; P + k < scanned_size && Q + k < indexed_size; ++k) {
      score += M[indexed[Q + k]][scanned[P + k]];
      if (score > best_right) {
        best_right = score;
        H = P + k + 1;
      } else if (score < -(X + best_right)) {
        break;
      }
    }
  }
  int best_left = 0, B = P;
  if (Q > 0 && P > 0) {
    int score = 0;
    for (int k = 1; Q - k >= 0 && P - k >= 0; ++k) {
      score += M[indexed[Q - k]][scanned[P - k]];
      if (score > best_left) {
        best_left = score;
        B = P - k;
      } else if (score < -(X + best_left)) {
        break;
      }
    }
  }
  return {best_right, H, best_left, B};
}

TEST(UngappedDifferential, SameAsThePlainLoopsOfTheScan) {
  std::mt19937 rng(29);
  scoring_holder s(default_costs);
  const alignment_scoring sc = s.with(3);
  for (int trial = 0; trial < 2000; ++trial) {
    // Related sequences, so that walks run long, with ambiguity codes and lower case in them.
    const int n1 = 1 + static_cast<int>(rng() % 200), n2 = 1 + static_cast<int>(rng() % 200);
    std::vector<std::uint8_t> a(static_cast<std::size_t>(n1)), b(static_cast<std::size_t>(n2));
    for (auto& c : a) c = static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() % 32 : rng() % 4);
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = i < a.size() && rng() % 4 != 0 ? a[i] : static_cast<std::uint8_t>(rng() % 4);
    const int Q = static_cast<int>(rng() % static_cast<unsigned>(n1 + 1));
    const int P = static_cast<int>(rng() % static_cast<unsigned>(n2 + 1));
    const int X = static_cast<int>(rng() % 40);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " Q " << Q << " P " << P << " X " << X);
    plain_ungapped_result got{};
    int right1 = Q, left1 = Q;
    got.end2 = P;
    got.start2 = P;
    ExtendRightUngapped(sc, a.data(), Q, n1 - Q, b.data(), P, n2 - P, X, got.best_right, right1, got.end2);
    ExtendLeftUngapped(sc, a.data(), Q, Q, b.data(), P, P, X, got.best_left, left1, got.start2);
    ASSERT_EQ(got, plain_single_hit(s.matrix, a, Q, b, P, X));
    // Both ends move along one diagonal.
    EXPECT_EQ(right1 - Q, got.end2 - P);
    EXPECT_EQ(Q - left1, P - got.start2);
  }
}


// The vector kernel against the portable one, on random gaps within the vector kernel's
// widths: every delta it takes, skews up to its widest band, floors that close the band early
// and late, any matrix and gap costs, self comparisons. Skipped on a processor without it.
TEST(GapScoreVector, SameAsThePortableKernel) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(4242);
  int closed = 0, vector_runs = 0;
  for (int trial_number = 0; trial_number < 20000; ++trial_number) {
    SCOPED_TRACE(trial_number);
    random_trial trial;
    draw_scoring(rng, trial);
    trial.sc.delta = static_cast<int>(rng() % 16);
    const int widest_skew = 30 - trial.sc.delta;
    const int g1 = draw_length(rng);
    const int g2 = std::max(0, g1 + static_cast<int>(rng() % static_cast<unsigned>(2 * widest_skew + 1)) - widest_skew);
    const int e1 = static_cast<int>(rng() % 4), e2 = static_cast<int>(rng() % 4);
    trial.draw_kind(rng);
    const int size1 = trial.self ? e1 + g1 + 210 : e1 + g1;
    trial.draw_sequences(rng, size1, e2 + g2);
    const int o2 = trial.self ? std::clamp(e1 + static_cast<int>(rng() % 21) - 10, 0, size1 - g2) : e2;
    const int bound = draw_floor_magnitude(rng);
    std::vector<int> buffer(static_cast<std::size_t>(4 * (2 * trial.sc.delta + 3 + std::abs(g1 - g2))));
    const int expected = plain_gap_score(trial.sc, trial.seq1, e1, g1, trial.seq2, o2, g2, bound, buffer.data());
    int got = 0;
    const bool ran = gap_score_avx512(trial.sc, trial.seq1, e1, g1, trial.seq2, o2, g2, bound, got);
    if (std::abs(g1 - g2) <= widest_skew) {
      ASSERT_TRUE(ran) << "delta " << trial.sc.delta << " skew " << std::abs(g1 - g2);
    }
    if (!ran) continue;
    ++vector_runs;
    if (got == -bound && std::min(g1, g2) > 0) ++closed;
    ASSERT_EQ(got, expected) << "g1 " << g1 << " g2 " << g2 << " delta " << trial.sc.delta << " bound " << bound
                             << " go " << trial.sc.gap_open << " ge " << trial.sc.gap_extend << " self " << trial.self;
    if (trial_number % 4 == 0) {
      // The same matrix with its rows apart (not one block): the columns are read row by row.
      const matrix_rows_apart rows(trial.matrix);
      alignment_scoring apart = trial.sc;
      apart.matrix = rows.matrix();
      int got_apart = 0;
      ASSERT_TRUE(gap_score_avx512(apart, trial.seq1, e1, g1, trial.seq2, o2, g2, bound, got_apart));
      ASSERT_EQ(got_apart, expected) << "rows apart, g1 " << g1 << " g2 " << g2;
    }
  }
  // Both outcomes occur: bands that close on the floor and bridges that reach their end.
  EXPECT_GT(closed, 1000);
  EXPECT_GT(vector_runs - closed, 1000);
}

// The greedy walks with their later passes side by side against the walks pass by pass, on
// the layouts of ExtensionDifferential (arrays that end where the walks may stop reading), a
// starting best above zero now and then, every delta the vector walk takes.
TEST(GreedyVector, SameAsThePassByPassWalk) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(8080);
  int improved_late = 0;
  for (int trial_number = 0; trial_number < 20000; ++trial_number) {
    SCOPED_TRACE(trial_number);
    random_trial trial;
    draw_scoring(rng, trial);
    trial.sc.delta = static_cast<int>(rng() % 8);
    const int delta = trial.sc.delta;
    const side way = rng() % 2 ? side::right : side::left;
    const int room1 = draw_length(rng), room2 = draw_length(rng);
    const int near = static_cast<int>(rng() % (delta + 2));
    int o1, o2, size1, size2;
    if (way == side::right) {
      o1 = static_cast<int>(rng() % 4);
      o2 = near;
      size1 = o1 + room1;
      size2 = o2 + room2;
    } else {
      o1 = room1;
      o2 = room2;
      size1 = o1 + static_cast<int>(rng() % 4);
      size2 = o2 + delta;
    }
    trial.draw_kind(rng);
    trial.draw_sequences(rng, trial.self ? std::max(size1, size2) + 8 : size1, size2);
    if (trial.self) {
      const int size = static_cast<int>(trial.codes1.size());
      const int lo = way == side::right ? 0 : room2;
      const int hi = way == side::right ? size - room2 : size - delta;
      if (lo > hi) continue;
      o2 = std::clamp(o1 + static_cast<int>(rng() % (2 * delta + 5)) - (delta + 2), lo, hi);
    }
    const int X = draw_floor_magnitude(rng);
    const int start_best = rng() % 8 == 0 ? static_cast<int>(rng() % 30) : 0;
    extension_result expected{start_best, o1, o2}, got = expected;
    bool ran = false;
    if (way == side::right) {
      plain_extend_right_greedy(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, expected.best,
                                expected.pos1, expected.pos2);
      ran = extend_right_greedy_avx512(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got.best,
                                       got.pos1, got.pos2);
    } else {
      plain_extend_left_greedy(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, expected.best,
                               expected.pos1, expected.pos2);
      ran = extend_left_greedy_avx512(trial.sc, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got.best,
                                      got.pos1, got.pos2);
    }
    ASSERT_TRUE(ran);
    ASSERT_EQ(got, expected) << (way == side::right ? "right" : "left") << ", rooms " << room1 << " " << room2
                             << " delta " << delta << " X " << X << " self " << trial.self;
    if (trial_number % 4 == 0) {
      // The same matrix with its rows apart (not one block): the start diagonal reads it row by row.
      const matrix_rows_apart rows(trial.matrix);
      alignment_scoring apart = trial.sc;
      apart.matrix = rows.matrix();
      extension_result got_apart{start_best, o1, o2};
      if (way == side::right)
        extend_right_greedy_avx512(apart, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got_apart.best,
                                   got_apart.pos1, got_apart.pos2);
      else
        extend_left_greedy_avx512(apart, trial.seq1, o1, room1, trial.seq2, o2, room2, X, got_apart.best,
                                  got_apart.pos1, got_apart.pos2);
      ASSERT_EQ(got_apart, expected) << "rows apart";
    }
    // A best found off the start diagonal: a later pass acted.
    if (expected.pos1 - o1 != expected.pos2 - o2) ++improved_late;
  }
  EXPECT_GT(improved_late, 500);
}

// Bands wider than the registers are left to the portable kernel.
TEST(GapScoreVector, DeclinesBandsWiderThanItsRegisters) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  scoring_holder s(default_costs);
  const std::vector<std::uint8_t> a(200, 1), b(200, 1);
  struct width_case {
    int delta, g1, g2;
    bool runs;
  };
  const width_case cases[] = {{15, 10, 10, true}, {16, 10, 10, false}, {6, 40, 64, true},
                              {6, 40, 65, false}, {0, 0, 30, true},   {0, 100, 131, false}};
  for (const width_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delta " << c.delta << " g1 " << c.g1 << " g2 " << c.g2);
    int got = 0;
    EXPECT_EQ(gap_score_avx512(s.with(c.delta), a.data(), 0, c.g1, b.data(), 0, c.g2, 50, got), c.runs);
  }
}

// The bridges' upper bound on random gaps: any matrix (folded into its classes, the eighth
// taking the largest score of what it merges), gap costs, delta, floor, self comparisons.
// Whatever the floor does to the exact programme, the bound is never below its result once
// the floor's own value is taken into account; that is all the assembly relies on.
TEST(GapScoreUpperBound, NeverBelowTheExactScore) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(8086);
  int ran = 0, settles = 0;
  for (int trial_number = 0; trial_number < 20000; ++trial_number) {
    SCOPED_TRACE(trial_number);
    random_trial trial;
    draw_scoring(rng, trial);
    trial.sc.delta = static_cast<int>(rng() % 16);
    const int g1 = draw_length(rng);
    const int g2 = std::max(0, g1 + static_cast<int>(rng() % 41) - 20);
    const int e1 = static_cast<int>(rng() % 4), e2 = static_cast<int>(rng() % 4);
    trial.draw_kind(rng);
    const int size1 = trial.self ? e1 + g1 + 210 : e1 + g1;
    trial.draw_sequences(rng, size1, e2 + g2);
    const int o2 = trial.self ? std::clamp(e1 + static_cast<int>(rng() % 21) - 10, 0, size1 - g2) : e2;
    const int bound = draw_floor_magnitude(rng);
    std::vector<int> buffer(static_cast<std::size_t>(4 * (2 * trial.sc.delta + 3 + std::abs(g1 - g2))));
    const int exact = plain_gap_score(trial.sc, trial.seq1, e1, g1, trial.seq2, o2, g2, bound, buffer.data());
    const bridge_bound_table table = make_bridge_bound_table(trial.sc);
    int upper = 0;
    if (!gap_score_upper_bound(table, trial.sc, trial.seq1, e1, g1, trial.seq2, o2, g2, upper)) continue;
    ++ran;
    ASSERT_GE(std::max(upper, -bound), exact)
        << "g1 " << g1 << " g2 " << g2 << " delta " << trial.sc.delta << " bound " << bound << " go "
        << trial.sc.gap_open << " ge " << trial.sc.gap_extend << " self " << trial.self;
    // A bound that decides the join test of a weak pair of runs (one of score 20).
    if (std::max(upper, -bound) <= -20) ++settles;
  }
  EXPECT_GT(ran, 12000);
  EXPECT_GT(settles, 1000);
}

// Where nothing can be trimmed (a floor below any score) and the band holds every cell of the
// region (delta reaches across the short side, the long side within the lanes), the bound is
// the exact score: the kernel computes the programme itself, not merely something above it.
TEST(GapScoreUpperBound, IsTheExactScoreOverTheWholeRegion) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  std::mt19937 rng(6502);
  int compared = 0;
  for (int trial_number = 0; trial_number < 5000; ++trial_number) {
    SCOPED_TRACE(trial_number);
    random_trial trial;
    draw_scoring(rng, trial);
    const int short_side = 1 + static_cast<int>(rng() % 16);
    const int long_side = short_side + static_cast<int>(rng() % 20);
    trial.sc.delta = short_side - 1 + static_cast<int>(rng() % 3);
    const bool long_first = rng() % 2 == 0;
    const int g1 = long_first ? long_side : short_side, g2 = long_first ? short_side : long_side;
    // Unrelated letters (never the self cell) of A, C, G and T, which have classes of their
    // own in any matrix: the eighth class, which merges codes, rounds its scores up.
    trial.codes1.resize(static_cast<std::size_t>(g1));
    trial.codes2.resize(static_cast<std::size_t>(g2));
    for (auto& c : trial.codes1) c = static_cast<std::uint8_t>(rng() % 4);
    for (auto& c : trial.codes2) c = static_cast<std::uint8_t>(rng() % 4);
    trial.seq1 = trial.codes1.data();
    trial.seq2 = trial.codes2.data();
    std::vector<int> buffer(static_cast<std::size_t>(4 * (2 * trial.sc.delta + 3 + long_side - short_side)));
    const int exact = plain_gap_score(trial.sc, trial.seq1, 0, g1, trial.seq2, 0, g2, 2000000000, buffer.data());
    int upper = 0;
    ASSERT_TRUE(gap_score_upper_bound(make_bridge_bound_table(trial.sc), trial.sc, trial.seq1, 0, g1, trial.seq2,
                                      0, g2, upper))
        << "delta " << trial.sc.delta << " g1 " << g1 << " g2 " << g2;
    ++compared;
    ASSERT_EQ(upper, exact) << "delta " << trial.sc.delta << " g1 " << g1 << " g2 " << g2 << " go "
                            << trial.sc.gap_open << " ge " << trial.sc.gap_extend;
  }
  EXPECT_EQ(compared, 5000);
}

TEST(GapScoreUpperBound, DeclinesWhatItCannotBound) {
  if (!avx512_available()) GTEST_SKIP() << "no AVX-512 on this processor";
  scoring_holder s(default_costs);
  const std::vector<std::uint8_t> a(600, 1), b(600, 1);
  struct decline_case {
    int delta, g1, g2;
    bool runs;
  };
  // The band's lanes: delta + |g1 - g2| / 2 up to 29; gaps up to 480 letters; a row at least.
  const decline_case cases[] = {{29, 10, 10, true},  {30, 10, 10, false}, {6, 40, 87, true},  {6, 40, 88, false},
                                {6, 480, 470, true}, {6, 481, 470, false}, {6, 0, 5, false}, {0, 1, 1, true}};
  const bridge_bound_table table = make_bridge_bound_table(s.with(6));
  for (const decline_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delta " << c.delta << " g1 " << c.g1 << " g2 " << c.g2);
    int upper = 0;
    EXPECT_EQ(gap_score_upper_bound(table, s.with(c.delta), a.data(), 0, c.g1, b.data(), 0, c.g2, upper), c.runs);
  }
  // Scores too large for its 16-bit sums: no table at all.
  const int large[4] = {1001, -4, -3, -4};
  scoring_holder big(large);
  EXPECT_FALSE(make_bridge_bound_table(big.with(6)).usable);
  int upper = 0;
  EXPECT_FALSE(gap_score_upper_bound(make_bridge_bound_table(big.with(6)), big.with(6), a.data(), 0, 10, b.data(), 0,
                                     10, upper));
}

}  // namespace
}  // namespace vesk

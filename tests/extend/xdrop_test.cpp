#include "extend/xdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/params.h"
#include "stats/substitution.h"
#include "stats/tables.h"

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
  alignment_scoring with(int delta, int go = -16, int ge = -4) const { return {matrix, go, ge, delta, 25}; }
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

enum class routine { right_greedy, right_banded, left_greedy, left_banded };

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
                       20, nullptr, 25, 20, 6, 25, 45, 12, 11}),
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

}  // namespace
}  // namespace vesk

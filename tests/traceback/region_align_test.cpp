// The banded region programme: worked cases, tie-breaks, band geometry, the left border's
// first column, self comparison, the warnings, and a plain full-matrix version of the same
// recurrence run on seeded random regions.
#include "traceback/region_align.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "stats/scoring.h"
#include "traceback/traceback_test_support.h"

namespace vesk_test {
namespace {

using vesk::region_kind;
using vesk::region_ref;

const vesk::traceback_user test_user{"left_pass()", "inner_pass()", "right_pass()", "inner_bk()",
                                     "right_bk()"};

const char* kind_name(region_kind k) {
  return k == region_kind::left_border ? "left" : k == region_kind::inner ? "inner" : "right";
}

std::vector<column> columns_of(const vesk::alignment_scoring& sc, region_kind kind,
                               const region_ref& reg) {
  recording_sink sink;
  vesk::align_region_columns(sc, kind, reg, test_user, sink);
  return sink.columns;
}

std::string codes_of_columns(const std::vector<column>& cols) {
  std::string s;
  for (const column& c : cols) s += static_cast<char>('0' + c.code);
  return s;
}

// ---------------------------------------------------------------------------------------
// Plain version: the whole (m1 + 1) x (m2 + 1) matrix in (i, j) coordinates, cells outside the
// band set to minus infinity, the self-comparison test by address, and the same traceback
// rules. The band is the only thing it shares with the programme under test.

struct plain_result {
  std::string codes;  // alignment order
  bool traced = true;
  int end_mt = 0;
  int end_in = 0;
  // The value of the path a left border delivers: its corner pair, then the path from the
  // cell one row nearer the origin in the corner's state.
  int left_path_value = 0;
};

plain_result plain_align(const vesk::alignment_scoring& sc, region_kind kind, const region_ref& reg) {
  const int m1 = reg.length1;
  const int m2 = reg.length2;
  const bool rev = kind == region_kind::left_border;
  auto addr_a = [&](int k) { return rev ? &reg.seq1[reg.begin1 + m1 - 1 - k] : &reg.seq1[reg.begin1 + k]; };
  auto addr_b = [&](int k) { return rev ? &reg.seq2[reg.begin2 + m2 - 1 - k] : &reg.seq2[reg.begin2 + k]; };
  const bool lf = m1 >= m2;
  const int u = sc.delta + 1;
  const int t = std::abs(m1 - m2);
  const int d_max = kind == region_kind::inner ? u + t : std::max(u, t);
  auto in_band = [&](int i, int j) {
    const int d = lf ? i - j : j - i;
    return i >= 0 && j >= 0 && d >= -u && d <= d_max;
  };
  const int neg = vesk::minus_infinity;
  const int go = sc.gap_open;
  const int ge = sc.gap_extend;
  std::vector<std::vector<int>> mt(m1 + 1, std::vector<int>(m2 + 1, neg));
  std::vector<std::vector<int>> in = mt;
  // Predecessors one letter of L less and one letter of S less.
  auto l_pred = [&](int i, int j) { return lf ? std::pair{i - 1, j} : std::pair{i, j - 1}; };
  auto s_pred = [&](int i, int j) { return lf ? std::pair{i, j - 1} : std::pair{i - 1, j}; };
  for (int i = 0; i <= m1; ++i) {
    for (int j = 0; j <= m2; ++j) {
      if (!in_band(i, j)) continue;
      if (i == 0 && j == 0) {
        mt[i][j] = 0;
      } else if (i == 0 || j == 0) {
        in[i][j] = go + (std::max(i, j) - 1) * ge;
      } else {
        const int sigma = addr_a(i - 1) == addr_b(j - 1) ? neg : sc.matrix[*addr_a(i - 1)][*addr_b(j - 1)];
        mt[i][j] = sigma + std::max(mt[i - 1][j - 1], in[i - 1][j - 1]);
        int best = neg;
        for (auto [pi, pj] : {l_pred(i, j), s_pred(i, j)}) {
          if (in_band(pi, pj)) best = std::max(best, std::max(ge + in[pi][pj], go + mt[pi][pj]));
        }
        in[i][j] = best;
      }
    }
  }

  plain_result res;
  res.end_mt = mt[m1][m2];
  res.end_in = in[m1][m2];
  std::string trace;  // in the order found, from the end cell towards the origin
  int i = m1;
  int j = m2;
  bool state_mt = mt[i][j] >= in[i][j];
  const char open_long = lf ? '3' : '4';
  const char open_short = lf ? '4' : '3';
  if (rev && i > 0 && j > 0) {
    trace += '1';
    res.left_path_value = sc.matrix[*addr_a(i - 1)][*addr_b(j - 1)] + (state_mt ? mt[i - 1][j - 1] : in[i - 1][j - 1]);
    --i;
    --j;
  }
  while (i > 0 && j > 0) {
    if (state_mt) {
      const int v = sc.matrix[*addr_a(i - 1)][*addr_b(j - 1)];
      if (mt[i][j] == mt[i - 1][j - 1] + v) {
        trace += '1';
      } else if (mt[i][j] == in[i - 1][j - 1] + v) {
        trace += '2';
        state_mt = false;
      } else {
        res.traced = false;
        break;
      }
      --i;
      --j;
      continue;
    }
    const auto lp = l_pred(i, j);
    const auto sp = s_pred(i, j);
    const bool has_l = in_band(lp.first, lp.second);
    const bool has_s = in_band(sp.first, sp.second);
    const int here = in[i][j];
    if (has_l && here == go + mt[lp.first][lp.second]) {
      trace += open_long;
      state_mt = true;
      std::tie(i, j) = lp;
    } else if (has_s && here == go + mt[sp.first][sp.second]) {
      trace += open_short;
      state_mt = true;
      std::tie(i, j) = sp;
    } else if (has_l && here == ge + in[lp.first][lp.second]) {
      trace += static_cast<char>(open_long + 2);
      std::tie(i, j) = lp;
    } else if (has_s && here == ge + in[sp.first][sp.second]) {
      trace += static_cast<char>(open_short + 2);
      std::tie(i, j) = sp;
    } else {
      res.traced = false;
      break;
    }
  }
  if (res.traced && (i > 0 || j > 0)) {
    const char open = i > 0 ? '3' : '4';
    trace.append(static_cast<std::size_t>(std::max(i, j) - 1), static_cast<char>(open + 2));
    trace += open;
  }
  if (!rev) std::reverse(trace.begin(), trace.end());
  res.codes = trace;
  return res;
}

// The columns spell both sides of the region, in order, with their positions.
void expect_respells(const std::vector<column>& cols, const region_ref& reg) {
  int i = 0;
  int j = 0;
  for (const column& c : cols) {
    if (c.kind != '2') {
      ASSERT_LT(i, reg.length1);
      EXPECT_EQ(c.a, reg.seq1[reg.begin1 + i]);
      EXPECT_EQ(c.pos1, reg.begin1 + i);
      ++i;
    }
    if (c.kind != '1') {
      ASSERT_LT(j, reg.length2);
      EXPECT_EQ(c.b, reg.seq2[reg.begin2 + j]);
      EXPECT_EQ(c.pos2, reg.begin2 + j);
      ++j;
    }
  }
  EXPECT_EQ(i, reg.length1);
  EXPECT_EQ(j, reg.length2);
}

// Score of the columns: pairs by the matrix, and each run of consecutive gap columns (on
// either side: one gap state serves both) costs one opening and an extension per further
// column. Also checks that every run carries exactly one opening code, at the column nearest
// the origin of the fill.
int score_of_columns(const vesk::alignment_scoring& sc, const std::vector<column>& cols,
                     bool opening_last) {
  int score = 0;
  std::size_t k = 0;
  while (k < cols.size()) {
    if (cols[k].kind == 'p') {
      score += sc.matrix[cols[k].a][cols[k].b];
      ++k;
      continue;
    }
    const std::size_t first = k;
    while (k < cols.size() && cols[k].kind != 'p') ++k;
    const std::size_t length = k - first;
    score += sc.gap_open + static_cast<int>(length - 1) * sc.gap_extend;
    const std::size_t opening = opening_last ? k - 1 : first;
    for (std::size_t g = first; g < k; ++g) {
      const bool is_open = cols[g].code == vesk::tb_open1 || cols[g].code == vesk::tb_open2;
      EXPECT_EQ(is_open, g == opening) << "column " << g;
      EXPECT_EQ(cols[g].kind == '1', cols[g].code == vesk::tb_open1 || cols[g].code == vesk::tb_extend1);
    }
  }
  return score;
}

// ---------------------------------------------------------------------------------------

struct worked_case {
  const char* name;
  region_kind kind;
  const char* first;
  const char* second;
  int delta;
  int gap_open;
  int gap_extend;
  const char* codes;  // in alignment order
};

void PrintTo(const worked_case& wc, std::ostream* os) { *os << wc.name; }

class worked_cases : public ::testing::TestWithParam<worked_case> {};

TEST_P(worked_cases, give_their_codes_and_spell_the_region) {
  const worked_case& wc = GetParam();
  scoring_fixture fx(wc.delta, wc.gap_open, wc.gap_extend);
  const auto a = codes_of(std::string("GG") + wc.first);
  const auto b = codes_of(std::string("T") + wc.second);
  const region_ref reg{a.data(), 2, static_cast<int>(a.size()) - 2, b.data(), 1, static_cast<int>(b.size()) - 1};
  const auto cols = columns_of(fx.sc, wc.kind, reg);
  EXPECT_EQ(codes_of_columns(cols), wc.codes);
  expect_respells(cols, reg);
}

INSTANTIATE_TEST_SUITE_P(
    region, worked_cases,
    ::testing::Values(
        // One row: B against gaps, opening first.
        worked_case{"first_empty", region_kind::inner, "", "ACGTA", 1, -16, -4, "46666"},
        worked_case{"second_empty", region_kind::inner, "ACG", "", 1, -16, -4, "355"},
        worked_case{"both_empty", region_kind::inner, "", "", 1, -16, -4, ""},
        worked_case{"identical_inner", region_kind::inner, "ACGTTGCA", "ACGTTGCA", 2, -16, -4, "11111111"},
        worked_case{"identical_right", region_kind::right_border, "GATTACA", "GATTACA", 0, -16, -4, "1111111"},
        worked_case{"identical_left", region_kind::left_border, "GATTACA", "GATTACA", 0, -16, -4, "1111111"},
        worked_case{"mismatch_kept_as_pair", region_kind::inner, "ACGTA", "ACTTA", 2, -16, -4, "11111"},
        // A against AA: both places of the gap score 5 - 16; the end cell's tie goes to mt,
        // whose pair follows the gap.
        worked_case{"end_tie_goes_to_mt", region_kind::inner, "A", "AA", 2, -16, -4, "42"},
        // A against C when two gap columns (-2) beat the mismatch (-4): at the end cell no
        // opening fits, and of the two extensions the one taking a letter of the longer side
        // (A, as the sides tie) wins; the run opens on B and continues on A.
        worked_case{"extension_of_longer_side_first", region_kind::inner, "A", "C", 2, -1, -1, "45"},
        worked_case{"extension_of_longer_side_first_right", region_kind::right_border, "A", "C", 2, -1, -1, "45"},
        // C A against A: the best path opens with C against a gap, but the left border's
        // first column is delivered as a pair; the A left over closes the run at the tuple.
        worked_case{"left_first_column_is_a_pair", region_kind::left_border, "CA", "A", 1, -16, -4, "13"},
        worked_case{"left_leading_run", region_kind::left_border, "A", "AGG", 2, -16, -4, "164"},
        // A gap inside: the run's opening is its first column in an inner region and its last
        // column in a left border region.
        worked_case{"inner_gap_run", region_kind::inner, "ACGTTTTACGGA", "ACGTACGGA", 3, -16, -4, "111355211111"},
        worked_case{"left_gap_run", region_kind::left_border, "ACGTTTTACGGA", "ACGTACGGA", 3, -16, -4, "111255311111"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------

TEST(band_geometry, widths_follow_the_kind_and_the_diagonal_difference) {
  struct geometry_case {
    const char* name;
    region_kind kind;
    int length1;
    int length2;
    int delta;
    int width;
  };
  const geometry_case cases[] = {
      {"border_delta_0", region_kind::right_border, 4, 4, 0, 3},
      {"left_delta_0", region_kind::left_border, 4, 3, 0, 3},
      {"border_delta_2", region_kind::right_border, 6, 4, 2, 7},
      {"inner_adds_t", region_kind::inner, 2, 7, 1, 2 * 2 + 5 + 1},
      {"inner_delta_0_equal", region_kind::inner, 5, 5, 0, 3},
      // A corner beyond the band is taken in, so that the end cell exists.
      {"border_corner_outside", region_kind::right_border, 1, 6, 0, 1 + 5 + 1},
  };
  const auto a = codes_of("ACGTACGTAC");
  const auto b = codes_of("ACGTTCGTAC");
  for (const geometry_case& gc : cases) {
    SCOPED_TRACE(gc.name);
    scoring_fixture fx(gc.delta);
    vesk::region_workspace ws;
    const region_ref reg{a.data(), 0, gc.length1, b.data(), 0, gc.length2};
    vesk::fill_region(fx.sc, gc.kind, reg, ws);
    EXPECT_EQ(ws.width, gc.width);
    EXPECT_EQ(ws.rows, std::min(gc.length1, gc.length2) + 1);
    EXPECT_EQ(ws.u, gc.delta + 1);
    recording_sink sink;
    vesk::align_region_columns(fx.sc, gc.kind, reg, test_user, sink);
    expect_respells(sink.columns, reg);
  }
}

TEST(band_geometry, row_zero_holds_the_leading_runs) {
  scoring_fixture fx(1);
  const auto a = codes_of("ACGT");
  const region_ref reg{a.data(), 0, 4, a.data() + 4, 0, 0};  // second side empty: one row
  vesk::region_workspace ws;
  vesk::fill_region(fx.sc, region_kind::inner, reg, ws);
  ASSERT_EQ(ws.width, 2 * 2 + 4 + 1);
  const std::vector<int> expected_in = {-20, -16, vesk::minus_infinity, -16, -20, -24, -28, -32, -36};
  for (int c = 0; c < ws.width; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(ws.in[c], expected_in[static_cast<std::size_t>(c)]);
    EXPECT_EQ(ws.mt[c], c == ws.u ? 0 : vesk::minus_infinity);
  }
}

// ---------------------------------------------------------------------------------------

TEST(self_comparison, a_region_on_the_identity_diagonal_steps_off_it) {
  scoring_fixture fx(1);
  const auto s = codes_of("ACGTACGTACGTACGT");
  for (region_kind kind : {region_kind::inner, region_kind::right_border, region_kind::left_border}) {
    SCOPED_TRACE(kind_name(kind));
    const region_ref reg{s.data(), 3, 6, s.data(), 3, 6};
    const auto cols = columns_of(fx.sc, kind, reg);
    expect_respells(cols, reg);
    for (std::size_t k = kind == region_kind::left_border ? 1 : 0; k < cols.size(); ++k) {
      if (cols[k].kind == 'p') {
        EXPECT_NE(cols[k].pos1, cols[k].pos2) << "column " << k;
      }
    }
    EXPECT_NE(codes_of_columns(cols).find_first_of("3456"), std::string::npos);
  }
}

TEST(self_comparison, only_the_same_byte_is_barred) {
  // The same letters in another buffer align straight along the diagonal.
  scoring_fixture fx(1);
  const auto s = codes_of("ACGTACGTACGTACGT");
  const auto copy = s;
  const region_ref reg{s.data(), 3, 6, copy.data(), 3, 6};
  EXPECT_EQ(codes_of_columns(columns_of(fx.sc, region_kind::inner, reg)), "111111");
}

// ---------------------------------------------------------------------------------------

struct random_regime {
  const char* name;
  int max_length;
  int max_delta;
  bool self;           // both sides in one buffer, near each other
  bool tie_rich;       // tiny costs, so that many paths tie
};

TEST(random_regions, match_the_plain_programme_and_keep_the_invariants) {
  const random_regime regimes[] = {
      {"band_cannot_bind", 10, 12, false, false},
      {"band_binds", 24, 2, false, false},
      {"tie_rich", 12, 3, false, true},
      {"self_comparison", 14, 3, true, false},
      {"self_tie_rich", 10, 2, true, true},
  };
  std::mt19937 rng(20240611);
  const char letters[] = "ACGTACGTACGTNacgtUR";
  for (const random_regime& rg : regimes) {
    for (int trial = 0; trial < 400; ++trial) {
      std::uniform_int_distribution<int> len(0, rg.max_length);
      std::uniform_int_distribution<int> dl(0, rg.max_delta);
      const int delta = dl(rng);
      int go = -16;
      int ge = -4;
      std::vector<int> costs = {5, -4, -3, -4};
      if (rg.tie_rich) {
        std::uniform_int_distribution<int> small(-2, 0);
        go = small(rng);
        ge = std::max(go, small(rng));
        costs = {1, -1, std::uniform_int_distribution<int>(-1, 0)(rng), -1};
      }
      scoring_fixture fx(delta, go, ge, costs);
      const region_kind kind = static_cast<region_kind>(trial % 3);
      int m1 = len(rng);
      int m2 = len(rng);
      if (kind != region_kind::inner) {
        // A border's corner lies within the band, and both lengths are positive.
        m1 = std::max(m1, 1);
        m2 = std::clamp(m2, std::max(1, m1 - delta - 1), m1 + delta + 1);
      }
      std::string t1;
      std::string t2;
      std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
      for (int k = 0; k < 40; ++k) t1 += letters[pick(rng)];
      for (int k = 0; k < 40; ++k) t2 += letters[pick(rng)];
      const auto c1 = codes_of(t1);
      const auto c2 = codes_of(t2);
      region_ref reg{};
      if (rg.self) {
        const int b1 = std::uniform_int_distribution<int>(0, 40 - std::max(m1, m2) - 4)(rng);
        const int b2 = b1 + std::uniform_int_distribution<int>(-2, 3)(rng);
        reg = {c1.data(), b1, m1, c1.data(), std::max(b2, 0), m2};
      } else {
        reg = {c1.data(), 1, m1, c2.data(), 2, m2};
      }
      SCOPED_TRACE(std::string(rg.name) + " trial " + std::to_string(trial) + " " + kind_name(kind) +
                   " m1=" + std::to_string(m1) + " m2=" + std::to_string(m2) + " delta=" + std::to_string(delta));

      const plain_result plain = plain_align(fx.sc, kind, reg);
      ASSERT_TRUE(plain.traced);
      const auto cols = columns_of(fx.sc, kind, reg);
      EXPECT_EQ(codes_of_columns(cols), plain.codes);
      expect_respells(cols, reg);

      const bool left = kind == region_kind::left_border;
      const int end_value = left ? plain.left_path_value : std::max(plain.end_mt, plain.end_in);
      const int recomputed = score_of_columns(fx.sc, cols, left);
      if (end_value > vesk::minus_infinity / 2) {
        EXPECT_EQ(recomputed, end_value);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------

TEST(workspace, regions_of_any_order_reuse_the_storage) {
  scoring_fixture fx(2);
  const auto a = codes_of("ACGTTGCAACGTTGCAACGTTGCA");
  const auto b = codes_of("ACGTGCAACGTTGCAACGATGCA");
  vesk::region_workspace ws;
  const region_ref big{a.data(), 0, 20, b.data(), 0, 19};
  const region_ref small{a.data(), 4, 3, b.data(), 4, 3};
  const auto first = vesk::align_region(fx.sc, region_kind::inner, big, test_user, ws);
  const std::string big_codes(first.codes, first.codes + first.count);
  const int* cells = ws.cells.get();
  const int* codes = ws.codes.get();
  vesk::align_region(fx.sc, region_kind::inner, small, test_user, ws);
  const auto again = vesk::align_region(fx.sc, region_kind::inner, big, test_user, ws);
  EXPECT_EQ(ws.cells.get(), cells);
  EXPECT_EQ(ws.codes.get(), codes);
  EXPECT_EQ(std::string(again.codes, again.codes + again.count), big_codes);
}

// A region far longer than most gives up its cells once delivered, and the next one, small or
// as long, is aligned as before: nothing of the released cells is read again.
TEST(workspace, a_long_region_gives_up_its_cells_and_the_next_aligns_the_same) {
  scoring_fixture fx(2);
  std::mt19937 rng(9);
  std::string x(6000, 'A');
  for (char& c : x) c = "ACGT"[rng() % 4];
  std::string y = x;
  for (std::size_t i = 0; i < y.size(); i += 37) y[i] = "ACGT"[rng() % 4];
  const auto a = codes_of(x);
  const auto b = codes_of(y);
  const region_ref long_region{a.data(), 0, 6000, b.data(), 0, 6000};
  const region_ref short_region{a.data(), 100, 40, b.data(), 100, 40};
  const std::vector<column> long_first = columns_of(fx.sc, region_kind::inner, long_region);
  EXPECT_EQ(vesk::thread_region_workspace().cell_capacity, 0u);
  const std::vector<column> short_first = columns_of(fx.sc, region_kind::inner, short_region);
  EXPECT_GT(vesk::thread_region_workspace().cell_capacity, 0u);
  EXPECT_EQ(codes_of_columns(columns_of(fx.sc, region_kind::inner, long_region)), codes_of_columns(long_first));
  EXPECT_EQ(codes_of_columns(columns_of(fx.sc, region_kind::inner, short_region)), codes_of_columns(short_first));
  EXPECT_EQ(long_first.size(), 6000u);
}

// ---------------------------------------------------------------------------------------
// The warnings can only follow from a cell whose value did not come from the recurrence;
// these tests plant one.

struct planted_case {
  const char* name;
  region_kind kind;
  void (*plant)(vesk::region_workspace& ws);
  const char* message;
  int columns_kept;
};

int& cell(int* m, const vesk::region_workspace& ws, int row) {
  return m[static_cast<std::size_t>(row) * ws.width + ws.u];
}

TEST(warnings, a_planted_cell_stops_the_region) {
  // Identical letters of 8 against 8: the path is the diagonal, offset 0, rows 8 down to 0.
  const planted_case cases[] = {
      {"inner_1", region_kind::inner, [](vesk::region_workspace& ws) { cell(ws.mt, ws, 8) += 7; },
       "* Warning : \"inner_pass() 1\" \n", 0},
      {"right_1", region_kind::right_border, [](vesk::region_workspace& ws) { cell(ws.mt, ws, 8) += 7; },
       "* Warning : \"right_pass() 1\" \n", 0},
      {"inner_2", region_kind::inner,
       [](vesk::region_workspace& ws) { cell(ws.in, ws, 8) = cell(ws.mt, ws, 8) + 1000; },
       "* Warning : \"inner_pass() 2\" \n", 0},
      // The corner and rows 7 and 6 are delivered; row 6 cannot be explained from row 5.
      {"left_1", region_kind::left_border, [](vesk::region_workspace& ws) { cell(ws.mt, ws, 5) += 7; },
       "* Warning : \"left_pass() 1\" \n", 2},
      // State in at the corner; the corner still gives a pair, then row 7 cannot be explained.
      {"left_2", region_kind::left_border,
       [](vesk::region_workspace& ws) {
         cell(ws.in, ws, 8) = cell(ws.mt, ws, 8) + 1000;
         cell(ws.in, ws, 7) = cell(ws.mt, ws, 7) + 1000;
       },
       "* Warning : \"left_pass() 2\" \n", 1},
  };
  scoring_fixture fx(1);
  const auto a = codes_of("ACGTTGCA");
  const auto b = codes_of("ACGTTGCA");
  const region_ref reg{a.data(), 0, 8, b.data(), 0, 8};
  for (const planted_case& pc : cases) {
    SCOPED_TRACE(pc.name);
    vesk::region_workspace ws;
    vesk::fill_region(fx.sc, pc.kind, reg, ws);
    pc.plant(ws);
    ::testing::internal::CaptureStderr();
    const auto tr = vesk::trace_region(fx.sc, pc.kind, reg, test_user, ws);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), pc.message);
    ASSERT_EQ(tr.count, pc.columns_kept);
    if (pc.kind == region_kind::left_border) {
      recording_sink sink;
      vesk::deliver_in_order(tr.codes, tr.count, reg, sink);
      EXPECT_EQ(sink.codes(), std::string(static_cast<std::size_t>(pc.columns_kept), '1'));
      for (std::size_t k = 0; k < sink.columns.size(); ++k) EXPECT_EQ(sink.columns[k].pos1, static_cast<int>(k));
    }
  }
}

TEST(warnings, an_unknown_code_in_bk_is_reported_and_skipped) {
  const auto a = codes_of("ACG");
  const auto b = codes_of("AG");
  const region_ref reg{a.data(), 0, 3, b.data(), 0, 2};
  // bk: end state, then the codes from the right end: pair G/G, a bad entry, C against a gap,
  // pair A/A.
  const int bk[] = {1, 1, 9, 3, 1};
  recording_sink sink;
  ::testing::internal::CaptureStderr();
  vesk::replay_bk(bk, 5, reg, "right_pass()", sink);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "* Warning : \"right_pass() 3\" \n");
  EXPECT_EQ(sink.codes(), "131");
  expect_respells(sink.columns, reg);
}

// ---------------------------------------------------------------------------------------

// The failures are provoked under a small address-space limit, which AddressSanitizer's own
// reservations cannot live with.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_SKIP_UNDER_ASAN() GTEST_SKIP() << "address-space limit conflicts with the sanitizer"
#else
#define VESK_SKIP_UNDER_ASAN() (void)0
#endif

void limit_address_space() {
  const rlimit lim{std::size_t{1} << 31, std::size_t{1} << 31};
  setrlimit(RLIMIT_AS, &lim);
}

TEST(allocation, storage_that_cannot_grow_is_reported_by_its_name) {
  VESK_SKIP_UNDER_ASAN();
  scoring_fixture fx(1);
  const auto a = codes_of("ACGT");
  const region_ref small{a.data(), 0, 2, a.data() + 2, 0, 2};
  // Only the lengths size the storage; neither step reads a letter before it has grown.
  const region_ref huge{a.data(), 0, 1500000000, a.data(), 0, 1500000000};
  struct failure_case {
    const char* name;
    region_kind kind;
    bool in_trace;  // bk (or a left border's codes) rather than the matrices
    const char* message;
  };
  const failure_case cases[] = {
      {"matrices", region_kind::inner, false, "\\* Allocation Error :\"itable\", function \"int_directtable\\(\\)\"\n"},
      {"inner_bk", region_kind::inner, true, "\\* Allocation Error :\"bk\", function \"inner_bk\\(\\)\"\n"},
      {"right_bk", region_kind::right_border, true, "\\* Allocation Error :\"bk\", function \"right_bk\\(\\)\"\n"},
      {"left_codes", region_kind::left_border, true,
       "\\* Allocation Error :\"itable\", function \"int_directtable\\(\\)\"\n"},
  };
  for (const failure_case& fc : cases) {
    SCOPED_TRACE(fc.name);
    EXPECT_EXIT(
        {
          limit_address_space();
          vesk::region_workspace ws;
          if (fc.in_trace) {
            vesk::fill_region(fx.sc, fc.kind, small, ws);
            vesk::trace_region(fx.sc, fc.kind, huge, test_user, ws);
          } else {
            vesk::fill_region(fx.sc, fc.kind, huge, ws);
          }
        },
        ::testing::ExitedWithCode(1), std::string("^") + fc.message + "$");
  }
}

// ---------------------------------------------------------------------------------------

TEST(walk_alignment, delivers_every_part_in_alignment_order) {
  scoring_fixture fx(2);
  //                         left   tuple    inner tuple   right
  const auto s1 = codes_of("ACG" "TTGCA" "CC" "GATTA" "CAT");
  const auto s2 = codes_of("AG" "TTGCA" "CATCC" "GATTA" "CA");
  const vesk::MA ma = make_record(0, 0, 18, 19, {{3, 2, 5}, {10, 12, 5}});
  recording_sink sink;
  vesk::walk_alignment(fx.sc, s1.data(), s2.data(), ma, test_user, sink);

  const region_ref whole{s1.data(), 0, 18, s2.data(), 0, 19};
  expect_respells(sink.columns, whole);
  EXPECT_EQ(sink.tuples, (std::vector<tuple_call>{{3, 2, 5}, {10, 12, 5}}));

  // Each region's columns are those the region gives alone, in place between the tuples.
  std::vector<column> expected = columns_of(fx.sc, region_kind::left_border, {s1.data(), 0, 3, s2.data(), 0, 2});
  for (int k = 0; k < 5; ++k) expected.push_back({'t', s1[3 + k], s2[2 + k], 3 + k, 2 + k, 1});
  for (const column& c : columns_of(fx.sc, region_kind::inner, {s1.data(), 8, 2, s2.data(), 7, 5})) expected.push_back(c);
  for (int k = 0; k < 5; ++k) expected.push_back({'t', s1[10 + k], s2[12 + k], 10 + k, 12 + k, 1});
  for (const column& c : columns_of(fx.sc, region_kind::right_border, {s1.data(), 15, 3, s2.data(), 17, 2})) expected.push_back(c);
  EXPECT_EQ(sink.columns, expected);
  EXPECT_EQ(sink.columns.front().code, vesk::tb_pair);
}

TEST(walk_alignment, skips_the_parts_that_have_no_alignment) {
  struct skip_case {
    const char* name;
    vesk::MA ma;
    std::vector<tuple_call> tuples;
    const char* codes;  // every column, tuples included
  };
  // s1: AAAA CCGG TTTT ; s2: AAAA CCGG GGG TTTT
  const auto s1 = codes_of("AAAACCGGTTTTACGT");
  const auto s2 = codes_of("AAAACCGGGGGTTTTACGT");
  const skip_case cases[] = {
      // Left border of length 0 on the first sequence and 4 on the second: passed over.
      {"left_empty_on_one_side", make_record(4, 0, 8, 8, {{4, 4, 4}}), {{4, 4, 4}}, "1111"},
      // Right border of length 0 on the second sequence: passed over.
      {"right_empty_on_one_side", make_record(4, 4, 12, 8, {{4, 4, 4}}), {{4, 4, 4}}, "1111"},
      // An inner region of 0 and 3 letters: three gap columns, opening first.
      {"inner_gap_only", make_record(4, 4, 12, 15, {{4, 4, 4}, {8, 11, 4}}), {{4, 4, 4}, {8, 11, 4}},
       "1111" "466" "1111"},
      // Adjacent tuples: nothing between them.
      {"inner_empty", make_record(0, 0, 8, 8, {{0, 0, 4}, {4, 4, 4}}), {{0, 0, 4}, {4, 4, 4}}, "11111111"},
      // Tuples out of order on the first sequence: no alignment exists between them.
      {"inner_negative", make_record(4, 4, 12, 15, {{4, 4, 4}, {2, 11, 4}}), {{4, 4, 4}, {2, 11, 4}},
       "11111111"},
      // A tuple shortened to nothing still tells where it stands.
      {"empty_tuple", make_record(0, 0, 4, 4, {{0, 0, 4}, {4, 4, 0}}), {{0, 0, 4}, {4, 4, 0}}, "1111"},
  };
  scoring_fixture fx(1);
  for (const skip_case& sc : cases) {
    SCOPED_TRACE(sc.name);
    recording_sink sink;
    vesk::walk_alignment(fx.sc, s1.data(), s2.data(), sc.ma, test_user, sink);
    EXPECT_EQ(sink.tuples, sc.tuples);
    EXPECT_EQ(sink.codes(), sc.codes);
  }
}

TEST(walk_alignment, an_absorbed_record_has_no_column) {
  scoring_fixture fx(1);
  const auto s = codes_of("ACGTACGT");
  vesk::MA ma{};
  ma.right1 = 8;
  ma.right2 = 8;
  recording_sink sink;
  vesk::walk_alignment(fx.sc, s.data(), s.data(), ma, test_user, sink);
  EXPECT_TRUE(sink.columns.empty());
  EXPECT_TRUE(sink.tuples.empty());
}

}  // namespace
}  // namespace vesk_test

#include "extend/bridge_bound.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "extend/avx512_intrinsics.h"

namespace vesk {

bridge_bound_table make_bridge_bound_table(const alignment_scoring& sc) {
  bridge_bound_table table;
  int const* const* m = sc.matrix;
  auto same_scores = [m](int a, int b) {
    for (int x = 0; x < 32; ++x)
      if (m[a][x] != m[b][x] || m[x][a] != m[x][b]) return false;
    return true;
  };
  int representative[7];
  int classes = 0;
  for (int code = 0; code < 32; ++code) {
    int c = 0;
    while (c < classes && !same_scores(code, representative[c])) ++c;
    if (c == classes && classes < 7) representative[classes++] = code;
    table.code_class[code] = static_cast<std::uint8_t>(c);  // 7 once the seven are taken
    table.first_class[code] = static_cast<std::int16_t>(8 * c);
    table.second_class[code] = static_cast<std::int16_t>(c);
  }
  int largest[64];
  std::fill(std::begin(largest), std::end(largest), INT_MIN);
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      int& cell = largest[8 * table.code_class[a] + table.code_class[b]];
      cell = std::max(cell, m[a][b]);
    }
  // Classes no code falls in are never read; every score is rounded up into 16 bits.
  constexpr int lowest = -30000;
  table.usable = true;
  for (int k = 0; k < 64; ++k) {
    if (largest[k] > bridge_bound_table::largest_score) table.usable = false;
    table.sigma[k] = static_cast<std::int16_t>(std::clamp(largest[k], lowest, bridge_bound_table::largest_score));
    table.sigma_max = std::max<int>(table.sigma_max, table.sigma[k]);
  }
  table.gap_open = static_cast<std::int16_t>(std::clamp(sc.gap_open, lowest, 0));
  table.gap_extend = static_cast<std::int16_t>(std::clamp(sc.gap_extend, lowest, 0));
  return table;
}

#if defined(__x86_64__)

namespace {

constexpr int longest_gap = 480;
constexpr int lanes = 32;
// The letters' classes, one 16-bit word each, with room on both sides for the windows that
// the outer lanes load: their cells lie outside the region, where no path from the start cell
// that reaches the end cell passes.
constexpr int margin = 64;
constexpr int class_words = longest_gap + 2 * margin;

VESK_AVX512 inline __m512i lane_numbers() {
  return _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                          9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Lanes [lo, hi] of the 32, none when hi < lo.
inline __mmask32 lane_range(int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, lanes - 1);
  if (hi < lo) return 0;
  return static_cast<__mmask32>(((std::uint64_t{2} << hi) - 1) & ~((std::uint64_t{1} << lo) - 1));
}

// words[i] = class of letters[i] (shifted), for i in [0, n).
VESK_AVX512 void classes_forward(const std::uint8_t* letters, int n, __m512i class_of, std::int16_t* words) {
  for (int i = 0; i < n; i += lanes) {
    const __mmask32 live = lane_range(0, n - i - 1);
    const __m512i codes =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_loadu_epi8(__mmask64{live}, letters + i)));
    _mm512_mask_storeu_epi16(words + i, live, _mm512_permutexvar_epi16(codes, class_of));
  }
}

// words[-i] = class of letters[i] (shifted), for i in [0, n).
VESK_AVX512 void classes_backward(const std::uint8_t* letters, int n, __m512i class_of, std::int16_t* words) {
  const __m512i reverse = _mm512_sub_epi16(_mm512_set1_epi16(lanes - 1), lane_numbers());
  for (int i = 0; i < n; i += lanes) {
    const int count = std::min(n - i, lanes);
    const __mmask32 live = lane_range(0, count - 1);
    const __m512i codes =
        _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_loadu_epi8(__mmask64{live}, letters + i)));
    const __m512i reversed = _mm512_permutexvar_epi16(reverse, _mm512_permutexvar_epi16(codes, class_of));
    // Letter i + j sits in lane 31 - j: the live letters are the top `count` lanes.
    _mm512_mask_storeu_epi16(words - i - (lanes - 1), lane_range(lanes - count, lanes - 1), reversed);
  }
}

// The sweep's running values: H~ and G~ of the last two anti-diagonals.
struct sweep_state {
  __m512i h1, g1, h2, g2;
};

struct sweep_constants {
  __m512i sigma_low, sigma_high;  // the scores less 2 ge
  __m512i from_below, from_above;
  __m512i open;                   // go - ge
  const std::int16_t* long_words;   // long letter l at long_words[l]
  const std::int16_t* short_words;  // short letter s at short_words[-s]
};

// The scores of anti-diagonal k less 2 ge, lane 0 at long letter a.
VESK_AVX512 inline __m512i sigma_of(const sweep_constants& c, int k, int a) {
  const __m512i pair =
      _mm512_or_si512(_mm512_loadu_si512(c.long_words + a), _mm512_loadu_si512(c.short_words - (k - a)));
  return _mm512_permutex2var_epi16(c.sigma_low, pair, c.sigma_high);
}

// Anti-diagonals 1 to `last`, two at a time, on H~(k) = H(k) - k ge and G~(k) = G(k) - k ge,
// for which the recurrences lose every term that grows with k:
//   H~(k) = sigma - 2 ge + max(H~(k - 2), G~(k - 2))
//   G~(k) = max over the neighbour offsets d - 1 and d + 1 of X(k - 1) = max(H~ + go - ge, G~)
// (lanes p and p + 1 after an odd parity, p - 1 and p after an even one). Two steps of the
// second make the offsets d - 2, d and d + 2 of X two anti-diagonals back, which two shuffles
// give at once:
//   G~(k + 1) = max(G~(k), X(k - 1) from the other side, N(k + 1)(H~(k) + go - ge)),
// so the chain from one pair to the next waits on one shuffle instead of two. It is exactly
// two steps because no lane is masked between them (see the bound's comment below).
template <bool FirstOdd>
VESK_AVX512 inline void sweep(const sweep_constants& c, int last, int a, sweep_state& st) {
  const __m512i first_side = FirstOdd ? c.from_above : c.from_below;
  const __m512i second_side = FirstOdd ? c.from_below : c.from_above;
  int k = 1;
  for (; k + 1 <= last; k += 2, ++a) {
    // Anti-diagonal k.
    const __m512i h_k = _mm512_adds_epi16(sigma_of(c, k, a), _mm512_max_epi16(st.h2, st.g2));
    const __m512i x_before = _mm512_max_epi16(_mm512_adds_epi16(st.h1, c.open), st.g1);
    const __m512i g_k = _mm512_max_epi16(x_before, _mm512_permutexvar_epi16(first_side, x_before));
    // Anti-diagonal k + 1: lane 0 moves on a long letter after an even parity.
    const __m512i h_next = _mm512_adds_epi16(sigma_of(c, k + 1, FirstOdd ? a : a + 1), _mm512_max_epi16(st.h1, st.g1));
    const __m512i y = _mm512_adds_epi16(h_k, c.open);
    const __m512i g_next = _mm512_max_epi16(_mm512_max_epi16(g_k, _mm512_permutexvar_epi16(second_side, x_before)),
                                            _mm512_max_epi16(y, _mm512_permutexvar_epi16(second_side, y)));
    st.h2 = h_k;
    st.g2 = g_k;
    st.h1 = h_next;
    st.g1 = g_next;
  }
  if (k == last) {
    const __m512i h_k = _mm512_adds_epi16(sigma_of(c, k, a), _mm512_max_epi16(st.h2, st.g2));
    const __m512i x_before = _mm512_max_epi16(_mm512_adds_epi16(st.h1, c.open), st.g1);
    st.h2 = st.h1;
    st.g2 = st.g1;
    st.h1 = h_k;
    st.g1 = _mm512_max_epi16(x_before, _mm512_permutexvar_epi16(first_side, x_before));
  }
}

}  // namespace

VESK_AVX512 bool gap_score_upper_bound(const bridge_bound_table& table, const alignment_scoring& sc,
                                       const std::uint8_t* seq1, int e1, int g1, const std::uint8_t* seq2, int e2,
                                       int g2, int& upper) {
  if (!table.usable || !avx512_available()) return false;
  const int len_long = std::max(g1, g2), len_short = std::min(g1, g2);
  const int t = len_long - len_short;
  const int delta = sc.delta;
  // Offsets d = l - s (letters of the long side less letters of the short side) of the band.
  const int d_low = -(delta + 1), d_high = delta + 1 + t;
  // The band's offsets of either parity fit the 32 lanes with one to spare, so that the
  // rotation's wrap never joins the band's two edges to each other.
  if (len_short == 0 || len_long > longest_gap || (d_high - d_low) / 2 + 1 >= lanes) return false;
  // The largest score any path can reach, and the gap costs of the longest path, with room
  // for the sums of minus infinity.
  if (table.sigma_max * len_short > 16000 || -table.gap_open - table.gap_extend * (len_long + len_short) > 14000)
    return false;

  const bool long_is_first = g1 >= g2;
  const std::uint8_t* letters_long = long_is_first ? seq1 + e1 : seq2 + e2;
  const std::uint8_t* letters_short = long_is_first ? seq2 + e2 : seq1 + e1;

  // Cell (l, s) on anti-diagonal k = l + s at offset d sits in lane (d - d_low) / 2: lane p of
  // anti-diagonal k pairs long letter a_k + p with short letter b_k - p (1-based). The long
  // side's classes run forward from `long_words`, the short side's backward, so that both are
  // one load per anti-diagonal; the first sequence's class is multiplied by 8 for the table.
  alignas(64) std::int16_t long_words[class_words];
  alignas(64) std::int16_t short_words[class_words];
  const int short_top = len_short + margin / 2;  // short letter s at short_words[short_top - s]
  const int long_base = margin / 2;              // long letter l at long_words[long_base + l]
  // The words the sweep reads: lanes 0 to 31 from the lowest lane-0 letter to the highest.
  std::memset(long_words, 0, sizeof(std::int16_t) * (len_long + margin + lanes));
  std::memset(short_words, 0, sizeof(std::int16_t) * (short_top + lanes));
  const __m512i first_of = _mm512_loadu_si512(table.first_class), second_of = _mm512_loadu_si512(table.second_class);
  classes_forward(letters_long, len_long, long_is_first ? first_of : second_of, long_words + long_base + 1);
  classes_backward(letters_short, len_short, long_is_first ? second_of : first_of, short_words + short_top - 1);

  const int ge = table.gap_extend, go = table.gap_open;
  const __m512i less_2ge = _mm512_set1_epi16(static_cast<short>(-2 * ge));
  const __m512i sigma_low = _mm512_adds_epi16(_mm512_loadu_si512(table.sigma), less_2ge);
  const __m512i sigma_high = _mm512_adds_epi16(_mm512_loadu_si512(table.sigma + 32), less_2ge);
  const __m512i neg = _mm512_set1_epi16(SHRT_MIN);
  const __m512i lane = lane_numbers();
  const __m512i from_below = _mm512_and_si512(_mm512_sub_epi16(lane, _mm512_set1_epi16(1)), _mm512_set1_epi16(31));
  const __m512i from_above = _mm512_and_si512(_mm512_add_epi16(lane, _mm512_set1_epi16(1)), _mm512_set1_epi16(31));

  // The lanes are not masked to the band or the grid: cells outside the grid are either
  // reached from minus infinity only, or (past the end's row or column) never lead back to the
  // end cell, and cells beyond the band, and the rotation's wrap between its outer lanes, only
  // add paths; all of which can raise the bound but never bring it below the exact score.
  // Anti-diagonal 0 holds the start cell only: H = 0, G minus infinity.
  const int odd_low = (-d_low) & 1;  // parity of the offsets in anti-diagonal 0's lanes
  sweep_state st;
  st.h1 = _mm512_mask_mov_epi16(neg, __mmask32{1} << ((0 - d_low - odd_low) / 2), _mm512_setzero_si512());
  st.g1 = st.h2 = st.g2 = neg;
  const sweep_constants c{sigma_low, sigma_high, from_below, from_above,
                          _mm512_set1_epi16(static_cast<short>(go - ge)), long_words + long_base,
                          short_words + short_top};
  const int a = (1 + d_low + ((1 - d_low) & 1)) / 2;  // long letter of lane 0 on anti-diagonal 1
  const int last = len_long + len_short;
  if ((1 - d_low) & 1)
    sweep<true>(c, last, a, st);
  else
    sweep<false>(c, last, a, st);
  // The end cell: max(H, G) = max(H~, G~) + last ge.
  const __m512i end_cells =
      _mm512_adds_epi16(_mm512_max_epi16(st.h1, st.g1), _mm512_set1_epi16(static_cast<short>(last * ge)));
  alignas(64) std::int16_t cells[lanes];
  _mm512_store_si512(cells, end_cells);
  upper = cells[(t - d_low - ((last - d_low) & 1)) / 2];
  return true;
}

#else

bool gap_score_upper_bound(const bridge_bound_table&, const alignment_scoring&, const std::uint8_t*, int, int,
                           const std::uint8_t*, int, int, int&) {
  return false;
}

#endif

}  // namespace vesk

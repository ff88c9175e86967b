#include "extend/xdrop.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "driver/params.h"

namespace vesk {

namespace {

// The diagonal shift of greedy pass p: 0, +1, -1, +2, -2, ...
inline int greedy_shift(int pass) { return pass % 2 == 1 ? (pass + 1) / 2 : -(pass / 2); }

// The banded X-drop dynamic programming shared by the two banded extensions and GapScore.
//
// i and j count the letters consumed on the first and the second sequence. The longer side
// L (the second sequence when len1 < len2, the first otherwise) and the shorter side S give
// each cell a row r = min(l, s) and an offset d = l - s, so that the start diagonal is
// offset 0 and a row needs only the row before it:
//   H(r, d) = sigma(cell) + max(H(r-1, d), G(r-1, d))
//   G(r, 0) = max(ge + max(G(r-1, -1), G(r-1, +1)), go + max(H(r-1, -1), H(r-1, +1)))
//   G(r, d<0) = max(ge + G(r, d+1), go + H(r, d+1), ge + G(r-1, d-1), go + H(r-1, d-1))
//   G(r, d>0) = max(ge + G(r, d-1), go + H(r, d-1), ge + G(r-1, d+1), go + H(r-1, d+1))
// One gap state serves both sides, so a gap run that changes side pays only extensions.
//
// Direction +1 scores the letters at origin + count - 1 (going right from exclusive ends),
// direction -1 the letters at origin - count (going left from starts). With Bridge, the band
// reaches t = |len1 - len2| further up so that it holds the end cell (len_S, t), and the
// routine returns that cell's score (or -floor_magnitude when the band closes) instead of
// tracking a best extension.
template <int Direction, bool Bridge>
int banded_xdrop(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int len1,
                         const std::uint8_t* seq2, int origin2, int len2, int floor_magnitude,
                         int* buffer, int& best, int& pos1, int& pos2) {
  const int delta = sc.delta;
  const int go = sc.gap_open;
  const int ge = sc.gap_extend;
  const int floor = -floor_magnitude;
  const int t = Bridge ? std::abs(len1 - len2) : 0;
  const int band_low = -(delta + 1);
  const int band_high = delta + 1 + t;
  const int width = band_high - band_low + 1;

  // Four rows of `width` cells, indexed by offset: H and G of the previous and current row.
  int* h_prev = buffer - band_low;
  int* g_prev = h_prev + width;
  int* h_cur = g_prev + width;
  int* g_cur = h_cur + width;

  const bool long_is_second = len1 < len2;
  const int len_long = long_is_second ? len2 : len1;
  const int len_short = long_is_second ? len1 : len2;
  // Cell (r, d) consumes l = r + max(d, 0) letters of L and s = r + max(-d, 0) of S; it is
  // usable while both stay within their lengths, i.e. for r - len_short <= d <= len_long - r.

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
  // Letter k (1-based) of each side in the walking direction.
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
      // A letter aligned with itself in a self comparison: the cell is unreachable. It holds
      // minus infinity itself rather than a sum with it, so that no two ever add up.
      const int h = a == b ? minus_infinity : matrix[*a][*b] + std::max(h_prev[d], g_prev[d]);
      h_cur[d] = h;
      if constexpr (!Bridge) {
        // Strictly greater: on equal scores the earlier row, then the lower offset, wins.
        if (h > best) {
          best = h;
          pos1 = Direction > 0 ? origin1 + i : origin1 - i;
          pos2 = Direction > 0 ? origin2 + j : origin2 - j;
        }
      }
    }

    // The floor prunes the band from its edges: an edge cell below it in this row and the last
    // is given up in both rows, so every offset outside [low, high] reads as minus infinity in
    // either row from now on. A later same-row gap could have revived such a cell; giving it
    // up is what keeps the work proportional to the live band.
    while (low < 0 && h_cur[low] < floor && h_prev[low] < floor) {
      h_cur[low] = g_cur[low] = h_prev[low] = g_prev[low] = minus_infinity;
      ++low;
    }
    while (high > 0 && h_cur[high] < floor && h_prev[high] < floor) {
      h_cur[high] = g_cur[high] = h_prev[high] = g_prev[high] = minus_infinity;
      --high;
    }
    if (low == 0 && high == 0) return floor;

    // Offset 0 first: the outward sweeps read their inner neighbour of the same row. The
    // unusable cells already hold minus infinity in both G rows.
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

}  // namespace

int SegmentScore(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, const std::uint8_t* seq2,
                 int s2, int n) {
  int score = 0;
  for (int i = 0; i < n; ++i) score += sc.matrix[seq2[s2 + i]][seq1[s1 + i]];
  return score;
}

int GapScore(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1, const std::uint8_t* seq2,
             int e2, int g2, int bound, int* buffer) {
  assert(g1 >= 0 && g2 >= 0);
  int unused_best = 0, unused1 = 0, unused2 = 0;
  return banded_xdrop<+1, true>(sc, seq1, e1, g1, seq2, e2, g2, bound, buffer, unused_best, unused1, unused2);
}

void ExtendRightGreedy(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                       const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1, int& end2) {
  const int delta = sc.delta;
  const int n = std::min(room1, room2) - delta;
  if (n <= 0) return;
  int const* const* matrix = sc.matrix;
  int best_shift = 0;
  int resume = 0;
  for (int pass = 0; pass < 2 * delta + 1; ++pass) {
    const int shift = greedy_shift(pass);
    // Leaving the best point's diagonal for this one costs one gap of |shift - best_shift|.
    int score = pass == 0 ? 0 : best + sc.gap_open + std::abs(shift - best_shift) * sc.gap_extend;
    int k = resume;
    // A negative shift reads up to delta letters behind e2; a pass that would start before
    // the second sequence has no letters to score.
    if (e2 + shift + k >= 0) {
      for (; k < n; ++k) {
        const std::uint8_t* a = seq1 + e1 + k;
        const std::uint8_t* b = seq2 + e2 + shift + k;
        score += matrix[*a][*b];
        if (score < -X) break;
        if (a == b) break;  // self comparison on its identity diagonal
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

void ExtendLeftGreedy(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                      const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1, int& start2) {
  const int delta = sc.delta;
  const int n = std::min(room1, room2) - delta;
  if (n <= 0) return;
  int const* const* matrix = sc.matrix;
  int best_shift = 0;
  int resume = 0;
  for (int pass = 0; pass < 2 * delta + 1; ++pass) {
    const int shift = greedy_shift(pass);
    int score = pass == 0 ? 0 : best + sc.gap_open + std::abs(shift - best_shift) * sc.gap_extend;
    // Unlike the right walk, a pass resumes after the best letter: none is scored twice.
    int c = resume + 1;
    for (; c < n; ++c) {
      const std::uint8_t* a = seq1 + (s1 - c);
      const std::uint8_t* b = seq2 + (s2 - shift - c);
      score += matrix[*a][*b];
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

void ExtendRightBanded(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                       const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1, int& end2,
                       int* buffer) {
  banded_xdrop<+1, false>(sc, seq1, e1, room1, seq2, e2, room2, X, buffer, best, end1, end2);
}

void ExtendLeftBanded(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                      const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1, int& start2,
                      int* buffer) {
  banded_xdrop<-1, false>(sc, seq1, s1, room1, seq2, s2, room2, X, buffer, best, start1, start2);
}

}  // namespace vesk

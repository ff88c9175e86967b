#include "extend/xdrop.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "extend/bridge_avx512.h"
#include "extend/diagonal_walk.h"
#include "extend/greedy_avx512.h"
#include "extend/segment_avx512.h"

namespace vesk {

namespace {

// The banded kernel is a chain of additions and maxima on ints. Built for AVX2 as well, each
// max is one instruction instead of a compare and a move, which shortens the G sweeps' carried
// chain; the program runs the build that the processor supports. Both compute the same ints.
// The choice is made when the program is loaded (an ifunc), hence glibc only; ThreadSanitizer
// cannot run a resolver that early, so its builds keep the plain kernel.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__has_attribute) && !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones) && __has_attribute(always_inline)
#define VESK_CLONES __attribute__((target_clones("avx2", "default")))
#define VESK_INLINE __attribute__((always_inline)) inline
#endif
#endif
#ifndef VESK_CLONES
#define VESK_CLONES
#define VESK_INLINE inline
#endif

// The diagonal shift of greedy pass p: 0, +1, -1, +2, -2, ...
inline int greedy_shift(int pass) { return pass % 2 == 1 ? (pass + 1) / 2 : -(pass / 2); }

// The cell k, 0 <= k < count, at which the letters var, var + step, var + 2 step ... reach the
// byte `fixed`, or -1. Along a half-row one letter stays put and the other advances by one, so
// in a self comparison at most one cell of it pairs a letter with itself. Compared as
// addresses: the difference of pointers into two arrays would mean nothing.
VESK_INLINE int self_cell(const std::uint8_t* fixed, const std::uint8_t* var, int step, int count) {
  const auto f = reinterpret_cast<std::uintptr_t>(fixed);
  const auto v = reinterpret_cast<std::uintptr_t>(var);
  const std::uintptr_t k = step > 0 ? f - v : v - f;
  return k < static_cast<std::uintptr_t>(count) ? static_cast<int>(k) : -1;
}

// H(r, d) = sigma + max(H(r-1, d), G(r-1, d)) on the `count` cells d = d0, d0 + DStep, ... of
// one half-row, which pair the letter `fixed` with var, var + step, ... The matrix row of the
// first-sequence letter is hoisted when that letter is the fixed one, its column index
// otherwise. A letter aligned with itself makes its cell unreachable: it holds minus infinity
// itself rather than a sum with it, so that no two ever add up.
template <int DStep, bool FixedIsFirst>
VESK_INLINE void h_half_row(int* h_cur, const int* h_prev, const int* g_prev, int d0, int count,
                            const std::uint8_t* fixed, const std::uint8_t* var, int step,
                            int const* const* matrix) {
  if constexpr (FixedIsFirst) {
    const int* row = matrix[*fixed];
    for (int k = 0; k < count; ++k) {
      const int d = d0 + DStep * k;
      h_cur[d] = row[var[step * k]] + std::max(h_prev[d], g_prev[d]);
    }
  } else {
    const int column = *fixed;
    for (int k = 0; k < count; ++k) {
      const int d = d0 + DStep * k;
      h_cur[d] = matrix[var[step * k]][column] + std::max(h_prev[d], g_prev[d]);
    }
  }
  const int self = self_cell(fixed, var, step, count);
  if (self >= 0) h_cur[d0 + DStep * self] = minus_infinity;
}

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
// Direction +1 scores the letters at origin + n - 1 (going right from exclusive ends),
// direction -1 the letters at origin - n (going left from starts), n = 1, 2, ... With Bridge,
// the band reaches t = |len1 - len2| further up so that it holds the end cell (len_S, t), and
// the routine returns that cell's score (or -floor_magnitude when the band closes) instead of
// tracking a best extension.
template <int Direction, bool Bridge, bool LongIsSecond>
VESK_INLINE int banded_xdrop(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int len1,
                             const std::uint8_t* seq2, int origin2, int len2, int floor_magnitude, int* buffer,
                             int& best, int& pos1, int& pos2) {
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

  const int len_long = LongIsSecond ? len2 : len1;
  const int len_short = LongIsSecond ? len1 : len2;
  // Cell (r, d) consumes l = r + max(d, 0) letters of L and s = r + max(-d, 0) of S; it is
  // usable while both stay within their lengths, i.e. for r - len_short <= d <= len_long - r.

  // Row 0: a run of |d| letters of one side against gaps.
  for (int d = band_low; d <= band_high; ++d) h_prev[d] = minus_infinity;
  h_prev[0] = 0;
  g_prev[0] = minus_infinity;
  for (int d = -1; d >= band_low; --d) g_prev[d] = d >= -len_short ? go + (-d - 1) * ge : minus_infinity;
  for (int d = 1; d <= band_high; ++d) g_prev[d] = d <= len_long ? go + (d - 1) * ge : minus_infinity;
  if (len_short == 0) {
    if constexpr (Bridge) return std::max(h_prev[t], g_prev[t]);
    return 0;
  }

  int const* const* matrix = sc.matrix;
  const std::uint8_t* seq_long = LongIsSecond ? seq2 : seq1;
  const std::uint8_t* seq_short = LongIsSecond ? seq1 : seq2;
  const int origin_long = LongIsSecond ? origin2 : origin1;
  const int origin_short = LongIsSecond ? origin1 : origin2;
  // Letter n (1-based) of a side in the walking direction.
  auto letter = [](const std::uint8_t* seq, int origin, int n) {
    return seq + (Direction > 0 ? origin + n - 1 : origin - n);
  };
  int low = band_low;
  int high = band_high;
  for (int r = 1; r <= len_short; ++r) {
    const int usable_low = std::max(low, r - len_short);
    const int usable_high = std::min(high, len_long - r);
    for (int d = low; d < usable_low; ++d) h_cur[d] = g_cur[d] = minus_infinity;
    for (int d = usable_high + 1; d <= high; ++d) h_cur[d] = g_cur[d] = minus_infinity;

    // Offsets d >= 0 pair letter r of S with letters r + d of L, offsets d < 0 letter r of L
    // with letters r - d of S: each half has one letter fixed. Offset 0 is always usable.
    const std::uint8_t* long_r = letter(seq_long, origin_long, r);
    const std::uint8_t* short_r = letter(seq_short, origin_short, r);
    h_half_row<+1, LongIsSecond>(h_cur, h_prev, g_prev, 0, usable_high + 1, short_r, long_r, Direction, matrix);
    if (usable_low < 0)
      h_half_row<-1, !LongIsSecond>(h_cur, h_prev, g_prev, -1, -usable_low, long_r,
                                    letter(seq_short, origin_short, r + 1), Direction, matrix);

    if constexpr (!Bridge) {
      // Strictly greater, by increasing offset: on equal scores the earlier row, then the
      // lower offset, wins.
      int at = usable_low - 1;
      int row_best = best;
      for (int d = usable_low; d <= usable_high; ++d) {
        if (h_cur[d] > row_best) {
          row_best = h_cur[d];
          at = d;
        }
      }
      if (at >= usable_low) {
        best = row_best;
        const int l = at >= 0 ? r + at : r;
        const int s = at >= 0 ? r : r - at;
        const int i = LongIsSecond ? s : l;
        const int j = LongIsSecond ? l : s;
        pos1 = Direction > 0 ? origin1 + i : origin1 - i;
        pos2 = Direction > 0 ? origin2 + j : origin2 - j;
      }
    }

    // The floor prunes the band from its edges: an edge cell below it in this row and the last
    // is given up in both rows, so every offset outside [low, high] reads as minus infinity in
    // either row from now on. A later same-row gap could have revived such a cell; giving it
    // up is what keeps the work proportional to the live band. Whether a row gives up a cell
    // cannot be predicted, so both tests make one branch, not two.
    while (low < 0 && ((h_cur[low] < floor) & (h_prev[low] < floor))) {
      h_cur[low] = g_cur[low] = h_prev[low] = g_prev[low] = minus_infinity;
      ++low;
    }
    while (high > 0 && ((h_cur[high] < floor) & (h_prev[high] < floor))) {
      h_cur[high] = g_cur[high] = h_prev[high] = g_prev[high] = minus_infinity;
      --high;
    }
    if (low == 0 && high == 0) return floor;

    // Offset 0 first: the outward sweeps read their inner neighbour of the same row. The
    // unusable cells already hold minus infinity in both G rows. A sweep's outermost live cell
    // has no live neighbour beyond it in the previous row (the band's own edge, whose
    // neighbour lies outside the buffer, or a trimmed cell), so it takes the same-row terms only.
    const int g_mid = std::max(ge + std::max(g_prev[-1], g_prev[1]), go + std::max(h_prev[-1], h_prev[1]));
    g_cur[0] = g_mid;
    const int g_low = std::max(low, r - len_short);
    const int g_high = std::min(high, len_long - r);
    {
      int g = g_mid;
      int d = -1;
      for (const int inner = std::max(g_low, low + 1); d >= inner; --d) {
        const int fixed = std::max(go + std::max(h_cur[d + 1], h_prev[d - 1]), ge + g_prev[d - 1]);
        g = std::max(ge + g, fixed);
        g_cur[d] = g;
      }
      if (d >= g_low) g_cur[d] = std::max(ge + g, go + h_cur[d + 1]);
    }
    {
      int g = g_mid;
      int d = 1;
      for (const int inner = std::min(g_high, high - 1); d <= inner; ++d) {
        const int fixed = std::max(go + std::max(h_cur[d - 1], h_prev[d + 1]), ge + g_prev[d + 1]);
        g = std::max(ge + g, fixed);
        g_cur[d] = g;
      }
      if (d <= g_high) g_cur[d] = std::max(ge + g, go + h_cur[d - 1]);
    }

    std::swap(h_prev, h_cur);
    std::swap(g_prev, g_cur);
  }
  if constexpr (Bridge) return std::max(h_prev[t], g_prev[t]);
  return 0;
}

template <int Direction, bool Bridge>
VESK_INLINE int banded_xdrop(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int len1,
                             const std::uint8_t* seq2, int origin2, int len2, int floor_magnitude, int* buffer,
                             int& best, int& pos1, int& pos2) {
  if (len1 < len2)
    return banded_xdrop<Direction, Bridge, true>(sc, seq1, origin1, len1, seq2, origin2, len2, floor_magnitude,
                                                 buffer, best, pos1, pos2);
  return banded_xdrop<Direction, Bridge, false>(sc, seq1, origin1, len1, seq2, origin2, len2, floor_magnitude,
                                                buffer, best, pos1, pos2);
}

}  // namespace

int SegmentScore(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, const std::uint8_t* seq2,
                 int s2, int n) {
  int score = 0;
  // A matrix made by int_directtable keeps its rows in one block: one load per letter pair
  // instead of a row pointer and then the cell.
  const int* cells = sc.matrix[0];
  if (sc.matrix[31] == cells + 31 * 32) {
    if (avx512_available()) return segment_score_avx512(cells, seq1 + s1, seq2 + s2, n);
    for (int i = 0; i < n; ++i) score += cells[seq2[s2 + i] * 32 + seq1[s1 + i]];
    return score;
  }
  for (int i = 0; i < n; ++i) score += sc.matrix[seq2[s2 + i]][seq1[s1 + i]];
  return score;
}

VESK_CLONES int plain_gap_score(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1,
                                const std::uint8_t* seq2, int e2, int g2, int bound, int* buffer) {
  assert(g1 >= 0 && g2 >= 0);
  int unused_best = 0, unused1 = 0, unused2 = 0;
  return banded_xdrop<+1, true>(sc, seq1, e1, g1, seq2, e2, g2, bound, buffer, unused_best, unused1, unused2);
}

int GapScore(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1, const std::uint8_t* seq2,
             int e2, int g2, int bound, int* buffer) {
  int score;
  if (avx512_available() && gap_score_avx512(sc, seq1, e1, g1, seq2, e2, g2, bound, score)) return score;
  return plain_gap_score(sc, seq1, e1, g1, seq2, e2, g2, bound, buffer);
}

// The greedy walks, both directions. Pass p walks the diagonal shifted by greedy_shift(p) from
// the starting point; going right letter t (t = 0, 1, ...) of a pass pairs e1 + t with
// e2 + shift + t, going left s1 - t with s2 - shift - t (from t = 1). Only t < n is scored.
template <int Direction>
void greedy_walk(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int room1,
                 const std::uint8_t* seq2, int origin2, int room2, int X, int& best_out, int& pos1_out,
                 int& pos2_out) {
  const int delta = sc.delta;
  const int n = std::min(room1, room2) - delta;
  if (n <= 0) return;
  int const* const* matrix = sc.matrix;
  const int floor = -X;
  int best = best_out, pos1 = pos1_out, pos2 = pos2_out;
  int best_shift = 0;
  int resume = 0;
  for (int pass = 0; pass < 2 * delta + 1; ++pass) {
    const int shift = greedy_shift(pass);
    // Going right a pass rescores the letter of the best point against the shifted second
    // sequence; going left it resumes after it, so that no letter is scored twice.
    const int first = Direction > 0 ? resume : resume + 1;
    if (first >= n) break;
    const int at1 = Direction > 0 ? origin1 + first : origin1 - first;
    const int at2 = Direction > 0 ? origin2 + shift + first : origin2 - shift - first;
    // A negative shift reads up to delta letters behind e2; a pass that would start before
    // the second sequence has no letters to score.
    if (Direction > 0 && at2 < 0) continue;
    const std::uint8_t* a = seq1 + at1;
    const std::uint8_t* b = seq2 + at2;
    // Both letters advance together, so a pass pairs a letter with itself either at once or
    // never: on the identity diagonal of a self comparison it ends on its first letter.
    if (a == b) continue;
    // Leaving the best point's diagonal for this one costs one gap of |shift - best_shift|.
    const int score = pass == 0 ? 0 : best + sc.gap_open + std::abs(shift - best_shift) * sc.gap_extend;
    int improved = -1;
    const int t = walk_diagonal<Direction>(a, b, first, n, floor, score, best, improved,
                                           [matrix](int x, int y) { return matrix[x][y]; });
    if (improved >= 0) {
      best_shift = shift;
      resume = improved;
      pos1 = Direction > 0 ? origin1 + improved + 1 : origin1 - improved;
      pos2 = Direction > 0 ? origin2 + shift + improved + 1 : origin2 - shift - improved;
    }
    if (t == n) break;
  }
  best_out = best;
  pos1_out = pos1;
  pos2_out = pos2;
}

// The ungapped walk, both directions: letter n = 1, 2, ... pairs seq1[origin1 + n - 1] with
// seq2[origin2 + n - 1] going right, seq1[origin1 - n] with seq2[origin2 - n] going left, for
// n up to the smaller room.
template <int Direction>
void ungapped_walk(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int room1,
                   const std::uint8_t* seq2, int origin2, int room2, int X, int& best_out, int& pos1_out,
                   int& pos2_out) {
  int const* const* matrix = sc.matrix;
  const int n_max = std::min(room1, room2);
  // Letter n sits at origin + offset(n) on both sequences.
  const int first_offset = Direction > 0 ? 0 : -1;
  int best = best_out, reach = 0;
  int score = 0;
  for (int n = 1; n <= n_max; ++n) {
    const int offset = first_offset + Direction * (n - 1);
    score += matrix[seq1[origin1 + offset]][seq2[origin2 + offset]];
    if (score > best) {
      best = score;
      reach = n;
    } else if (score < -(X + best)) {
      break;
    }
  }
  best_out = best;
  if (reach > 0) {
    pos1_out = origin1 + Direction * reach;
    pos2_out = origin2 + Direction * reach;
  }
}

void plain_extend_right_greedy(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                               const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                               int& end2) {
  greedy_walk<+1>(sc, seq1, e1, room1, seq2, e2, room2, X, best, end1, end2);
}

void plain_extend_left_greedy(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                              const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                              int& start2) {
  greedy_walk<-1>(sc, seq1, s1, room1, seq2, s2, room2, X, best, start1, start2);
}

void ExtendRightGreedy(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                       const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1, int& end2) {
  if (avx512_available() &&
      extend_right_greedy_avx512(sc, seq1, e1, room1, seq2, e2, room2, X, best, end1, end2))
    return;
  greedy_walk<+1>(sc, seq1, e1, room1, seq2, e2, room2, X, best, end1, end2);
}

void ExtendLeftGreedy(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                      const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1, int& start2) {
  if (avx512_available() &&
      extend_left_greedy_avx512(sc, seq1, s1, room1, seq2, s2, room2, X, best, start1, start2))
    return;
  greedy_walk<-1>(sc, seq1, s1, room1, seq2, s2, room2, X, best, start1, start2);
}

VESK_CLONES void ExtendRightBanded(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                                   const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                                   int& end2, int* buffer) {
  banded_xdrop<+1, false>(sc, seq1, e1, room1, seq2, e2, room2, X, buffer, best, end1, end2);
}

VESK_CLONES void ExtendLeftBanded(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                                  const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                                  int& start2, int* buffer) {
  banded_xdrop<-1, false>(sc, seq1, s1, room1, seq2, s2, room2, X, buffer, best, start1, start2);
}

void ExtendRightUngapped(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                         const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1, int& end2) {
  ungapped_walk<+1>(sc, seq1, e1, room1, seq2, e2, room2, X, best, end1, end2);
}

void ExtendLeftUngapped(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                        const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1, int& start2) {
  ungapped_walk<-1>(sc, seq1, s1, room1, seq2, s2, room2, X, best, start1, start2);
}

}  // namespace vesk

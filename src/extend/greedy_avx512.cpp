#include "extend/greedy_avx512.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "extend/avx512.h"
#include "extend/diagonal_walk.h"

#include "extend/avx512_intrinsics.h"

namespace vesk {

#if defined(__x86_64__)

namespace {

// The diagonal shift of pass p: 0, +1, -1, +2, -2, ...
inline int pass_shift(int pass) { return pass % 2 == 1 ? (pass + 1) / 2 : -(pass / 2); }

// One walk, both directions. Letter t of a pass (t = first, first + 1, ...) pairs the
// first-sequence letter at origin1 + t (going right) or origin1 - t (going left) with the
// second-sequence letter `shift` further along its diagonal: origin2 + shift + t, or
// origin2 - shift - t. The first pass is walked alone; the passes after it side by side in one
// register, each as the plain walk would walk it next, until one of them acts.
template <int Direction>
VESK_AVX512 void walk(const alignment_scoring& sc, const std::uint8_t* seq1, int origin1, int room1,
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
  const int passes = 2 * delta + 1;

  // Pass 0, on the start diagonal.
  {
    const int first = Direction > 0 ? 0 : 1;
    if (first >= n) return;
    const std::uint8_t* a = seq1 + (Direction > 0 ? origin1 : origin1 - first);
    const std::uint8_t* b = seq2 + (Direction > 0 ? origin2 : origin2 - first);
    if (a != b) {
      int improved = -1;
      // A one-block matrix (every matrix the program makes) gives a score in one load after
      // the letters' instead of two.
      const int* cells = matrix[31] == matrix[0] + 31 * 32 ? matrix[0] : nullptr;
      const int t = cells ? walk_diagonal<Direction>(a, b, first, n, floor, 0, best, improved,
                                                     [cells](int x, int y) { return cells[x * 32 + y]; })
                          : walk_diagonal<Direction>(a, b, first, n, floor, 0, best, improved,
                                                     [matrix](int x, int y) { return matrix[x][y]; });
      if (improved >= 0) {
        resume = improved;
        pos1 = Direction > 0 ? origin1 + improved + 1 : origin1 - improved;
        pos2 = Direction > 0 ? origin2 + improved + 1 : origin2 - improved;
      }
      if (t == n) {
        best_out = best;
        pos1_out = pos1;
        pos2_out = pos2;
        return;
      }
    }
  }

  // The passes from `from` on, one by one as the plain walk goes.
  auto one_by_one = [&](int from) {
    for (int pass = from; pass < passes; ++pass) {
      const int shift = pass_shift(pass);
      const int first = Direction > 0 ? resume : resume + 1;
      if (first >= n) break;
      const int at1 = Direction > 0 ? origin1 + first : origin1 - first;
      const int at2 = Direction > 0 ? origin2 + shift + first : origin2 - shift - first;
      if (Direction > 0 && at2 < 0) continue;
      const std::uint8_t* a = seq1 + at1;
      const std::uint8_t* b = seq2 + at2;
      if (a == b) continue;
      const int score = best + sc.gap_open + std::abs(shift - best_shift) * sc.gap_extend;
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
  };

  // The passes after the first walk side by side, lane i holding the one whose letters of the
  // second sequence are byte i of a window of 2 delta + 1 letters around the first sequence's
  // position: shift i - delta going right, delta - i going left. Lane delta is the start
  // diagonal, walked above. Each lane walks its pass as the plain walk would walk it next, and
  // the first pass in pass order that raised the best or reached the end is the one the plain
  // walk acts on: the passes before it changed nothing.
  const int first = Direction > 0 ? resume : resume + 1;
  if (first < n && passes > 1) {
    const __m512i lane_index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i vdelta = _mm512_set1_epi32(delta);
    const __m512i lane_shift =
        Direction > 0 ? _mm512_sub_epi32(lane_index, vdelta) : _mm512_sub_epi32(vdelta, lane_index);
    // Pass of shift s: 2 s - 1 above the start diagonal, -2 s below it.
    const __m512i twice_shift = _mm512_add_epi32(lane_shift, lane_shift);
    const __m512i pass_of = _mm512_max_epi32(_mm512_sub_epi32(twice_shift, _mm512_set1_epi32(1)),
                                             _mm512_sub_epi32(_mm512_setzero_si512(), twice_shift));
    // The shift whose pass pairs each letter with itself (a self comparison's identity
    // diagonal), compared as addresses; any other value when the sequences do not meet.
    const std::intptr_t identity_offset =
        Direction > 0
            ? reinterpret_cast<std::intptr_t>(seq1 + origin1) - reinterpret_cast<std::intptr_t>(seq2 + origin2)
            : reinterpret_cast<std::intptr_t>(seq2 + origin2) - reinterpret_cast<std::intptr_t>(seq1 + origin1);
    const int identity_shift =
        identity_offset >= -delta && identity_offset <= delta ? static_cast<int>(identity_offset) : delta + 1;
    // A pass that would start before the second sequence has no letters; one on the identity
    // diagonal ends on its first letter. Neither changes anything.
    const __mmask16 window_lanes = static_cast<__mmask16>((1u << passes) - 1u);
    __mmask16 alive = static_cast<__mmask16>(window_lanes & ~(1u << delta));
    alive = _mm512_mask_cmpneq_epi32_mask(alive, lane_shift, _mm512_set1_epi32(identity_shift));
    if (Direction > 0) alive = _mm512_mask_cmpge_epi32_mask(alive, lane_shift, _mm512_set1_epi32(-(origin2 + first)));
    // Leaving the best point's diagonal for a pass's own costs one gap of |shift - best_shift|.
    __m512i score = _mm512_add_epi32(
        _mm512_set1_epi32(best + sc.gap_open),
        _mm512_mullo_epi32(_mm512_abs_epi32(_mm512_sub_epi32(lane_shift, _mm512_set1_epi32(best_shift))),
                           _mm512_set1_epi32(sc.gap_extend)));
    const __m512i vfloor = _mm512_set1_epi32(floor);
    __m512i lane_best = _mm512_set1_epi32(best);
    __m512i lane_improved = _mm512_set1_epi32(-1);
    __mmask16 reached_end = 0;
    // Going right, the window may begin before the second sequence (only passes already
    // skipped read there) for the first delta letters at most; going left it lies within what
    // the plain walk may read.
    const __mmask64 window_bytes = (__mmask64{1} << passes) - 1;
    int t = first;
    for (; alive && t < n; ++t) {
      const int* row = matrix[seq1[Direction > 0 ? origin1 + t : origin1 - t]];
      const int window = Direction > 0 ? origin2 + t - delta : origin2 - t - delta;
      const __mmask64 bytes =
          Direction > 0 && window < 0 ? window_bytes & ~((__mmask64{1} << -window) - 1) : window_bytes;
      const __m512i codes =
          _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_loadu_epi8(bytes, seq2 + window)));
      const __m512i sigma =
          _mm512_permutex2var_epi32(_mm512_loadu_si512(row), codes, _mm512_loadu_si512(row + 16));
      // Lanes already out go on adding: their scores are never read again. Neither the sum
      // nor the best waits on a comparison, so a letter need not wait for the one before.
      score = _mm512_add_epi32(score, sigma);
      // The lanes' state stays in mask registers (a mask taken through a general register and
      // back costs several times the comparison on every letter), and the comparison with the
      // floor does not wait on it: only the mask operation carries from letter to letter.
      alive = _kandn_mask16(_mm512_cmplt_epi32_mask(score, vfloor), alive);
      const __mmask16 gain = _mm512_mask_cmpgt_epi32_mask(alive, score, lane_best);
      lane_best = _mm512_mask_max_epi32(lane_best, alive, lane_best, score);
      lane_improved = _mm512_mask_mov_epi32(lane_improved, gain, _mm512_set1_epi32(t));
    }
    if (t == n) reached_end = alive;

    const __mmask16 improved = _mm512_cmpge_epi32_mask(lane_improved, _mm512_setzero_si512());
    const __mmask16 acting = static_cast<__mmask16>(improved | reached_end);
    if (acting) {
      const int pass = _mm512_mask_reduce_min_epi32(acting, pass_of);
      const int lane = std::countr_zero(static_cast<unsigned>(
          _mm512_mask_cmpeq_epi32_mask(acting, pass_of, _mm512_set1_epi32(pass))));
      if (improved >> lane & 1u) {
        alignas(64) int bests[16], positions[16];
        _mm512_store_si512(bests, lane_best);
        _mm512_store_si512(positions, lane_improved);
        const int shift = pass_shift(pass);
        const int at = positions[lane];
        best = bests[lane];
        best_shift = shift;
        resume = at;
        pos1 = Direction > 0 ? origin1 + at + 1 : origin1 - at;
        pos2 = Direction > 0 ? origin2 + shift + at + 1 : origin2 - shift - at;
        // A pass that raised the best hints at similar letters, where later passes raise it
        // again one after another and each raise would restart the side-by-side walk.
        if (!(reached_end >> lane & 1u)) {
          one_by_one(pass + 1);
          return;
        }
      }
    }
  }
  best_out = best;
  pos1_out = pos1;
  pos2_out = pos2;
}

}  // namespace

bool extend_right_greedy_avx512(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                                const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                                int& end2) {
  if (sc.delta > 7) return false;
  walk<+1>(sc, seq1, e1, room1, seq2, e2, room2, X, best, end1, end2);
  return true;
}

bool extend_left_greedy_avx512(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                               const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                               int& start2) {
  if (sc.delta > 7) return false;
  walk<-1>(sc, seq1, s1, room1, seq2, s2, room2, X, best, start1, start2);
  return true;
}

#else

bool extend_right_greedy_avx512(const alignment_scoring&, const std::uint8_t*, int, int, const std::uint8_t*, int,
                                int, int, int&, int&, int&) {
  return false;
}
bool extend_left_greedy_avx512(const alignment_scoring&, const std::uint8_t*, int, int, const std::uint8_t*, int,
                               int, int, int&, int&, int&) {
  return false;
}

#endif

}  // namespace vesk

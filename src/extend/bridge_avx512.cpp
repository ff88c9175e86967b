#include "extend/bridge_avx512.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "extend/avx512.h"

#include "extend/avx512_intrinsics.h"

namespace vesk {

#if defined(__x86_64__)

namespace {

// The band of a row in registers. Below the start diagonal, N holds offset -(i + 1) in lane
// i (at most 16 offsets); from it upward, P holds offset i in lane 16 k + i of register k (at
// most 32 offsets). Both sides then run outward with increasing lane, so that each half-row
// pairs its fixed letter with consecutive letters of the other side, and each side's gap
// sweep is a prefix scan.
//
// Row r (letters r of the short side S and of the long side L) computes, as the plain kernel:
//   H(r, d) = sigma(cell) + max(H(r-1, d), G(r-1, d))   on the usable cells, minus infinity
//                                                       on the others and on the self cell
//   then the band's edges are trimmed where H is below the floor in this row and the last
//   G(r, 0) = max(ge + max(G(r-1, -1), G(r-1, 1)), go + max(H(r-1, -1), H(r-1, 1)))
//   G(r, d) = max(ge + G(r, d -+ 1), F(r, d)) outward, where
//   F(r, d) = max(go + max(H(r, d -+ 1), H(r-1, d +- 1)), ge + G(r-1, d +- 1))
// except that the outermost live cell takes only go + H(r, d -+ 1). The sweep's recurrence
// G = max(F, ge + G') unrolls into G(i) = max over k <= i of F(k) + (i - k) ge, computed in
// log2(lanes) steps; integer sums are exact, so the values are the plain kernel's.
template <int PV>
struct band_row {
  __m512i n;      // offsets -1, -2, ...
  __m512i p[PV];  // offsets 0, 1, ...
};

VESK_AVX512 inline __m512i up1(__m512i v, __m512i fill) { return _mm512_alignr_epi32(v, fill, 15); }
VESK_AVX512 inline __m512i down1(__m512i v, __m512i fill) { return _mm512_alignr_epi32(fill, v, 1); }

template <int S>
VESK_AVX512 inline __m512i up(__m512i v, __m512i fill) {
  return _mm512_alignr_epi32(v, fill, 16 - S);
}

// Prefix maximum of the first `count` lanes (at most 16). Within each 128-bit group the
// shifts are cheap; across groups each group's maximum is brought up by one shuffle per
// distance, all three at once, so the chain holds one slow shuffle instead of four.
VESK_AVX512 inline __m512i prefix_max16(__m512i v, int count) {
  const __m512i neg = _mm512_set1_epi32(minus_infinity);
  if (count > 1) v = _mm512_mask_max_epi32(v, 0xeeee, v, _mm512_bslli_epi128(v, 4));
  if (count > 2) v = _mm512_mask_max_epi32(v, 0xcccc, v, _mm512_bslli_epi128(v, 8));
  if (count > 4) {
    const __m512i group_max = _mm512_shuffle_epi32(v, _MM_PERM_DDDD);
    const __m512i one_back = up<4>(group_max, neg);
    if (count > 8) {
      __m512i further_back = up<8>(group_max, neg);
      if (count > 12)
        further_back = _mm512_mask_max_epi32(further_back, 0xf000, further_back, up<12>(group_max, neg));
      v = _mm512_mask_max_epi32(v, 0xfff0, v, one_back);
      v = _mm512_mask_max_epi32(v, 0xff00, v, further_back);
    } else {
      v = _mm512_mask_max_epi32(v, 0xfff0, v, one_back);
    }
  }
  return v;
}

VESK_AVX512 inline int lane0(__m512i v) { return _mm_cvtsi128_si32(_mm512_castsi512_si128(v)); }
VESK_AVX512 inline int lane1(__m512i v) { return _mm_extract_epi32(_mm512_castsi512_si128(v), 1); }
VESK_AVX512 inline int lane(__m512i v, int i) {
  alignas(64) int cells[16];
  _mm512_store_si512(cells, v);
  return cells[i];
}

// Lanes whose number (16 k + lane of register k) is below `limit`.
VESK_AVX512 inline __mmask16 below(int k, int limit) {
  const __m512i idx = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm512_cmplt_epi32_mask(idx, _mm512_set1_epi32(limit - 16 * k));
}

// The mask of lanes [from, to) of register k of a side, lanes numbered across registers.
inline __mmask16 lanes_of(int k, int from, int to) {
  const int lo = std::clamp(from - 16 * k, 0, 16), hi = std::clamp(to - 16 * k, 0, 16);
  if (hi <= lo) return 0;
  return static_cast<__mmask16>(((1u << hi) - 1u) & ~((1u << lo) - 1u));
}

// The lane at which letters var, var + 1, ... reach the byte `fixed`, or -1 (the self cell of
// a half-row in a self comparison), compared as addresses.
inline int self_lane(const std::uint8_t* fixed, const std::uint8_t* var, int count) {
  const std::uintptr_t k = reinterpret_cast<std::uintptr_t>(fixed) - reinterpret_cast<std::uintptr_t>(var);
  return k < static_cast<std::uintptr_t>(count) ? static_cast<int>(k) : -1;
}

// The 32 scores of a fixed letter against every code: a row of the matrix when the fixed
// letter is the first sequence's, else a column, built on first use.
struct score_tables {
  int const* const* matrix;
  const int* cells;     // the matrix's cells when its rows lie in one block, else null
  std::uint32_t built;  // codes whose column is in `columns`
  alignas(64) int columns[32][32];

  const int* row(int code) const { return matrix[code]; }
  VESK_AVX512 const int* column(int code) {
    if (!(built >> code & 1u)) {
      if (cells) {
        // A column of a one-block matrix is every 32nd cell: two gathers.
        const __m512i stride = _mm512_mullo_epi32(
            _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(32));
        _mm512_store_si512(columns[code], _mm512_i32gather_epi32(stride, cells + code, 4));
        _mm512_store_si512(columns[code] + 16, _mm512_i32gather_epi32(stride, cells + 16 * 32 + code, 4));
      } else {
        for (int k = 0; k < 32; ++k) columns[code][k] = matrix[k][code];
      }
      built |= 1u << code;
    }
    return columns[code];
  }
};

VESK_AVX512 inline __m512i scores(const int* table, __m512i codes) {
  return _mm512_permutex2var_epi32(_mm512_loadu_si512(table), codes, _mm512_loadu_si512(table + 16));
}

template <int PV, bool LongIsSecond>
VESK_AVX512 int bridge(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int len1,
                       const std::uint8_t* seq2, int e2, int len2, int floor_magnitude) {
  const int delta = sc.delta;
  const int go = sc.gap_open;
  const int ge = sc.gap_extend;
  const int floor = -floor_magnitude;
  const int t = std::abs(len1 - len2);
  const int len_long = LongIsSecond ? len2 : len1;
  const int len_short = LongIsSecond ? len1 : len2;
  const std::uint8_t* seq_long = (LongIsSecond ? seq2 : seq1) + (LongIsSecond ? e2 : e1) - 1;
  const std::uint8_t* seq_short = (LongIsSecond ? seq1 : seq2) + (LongIsSecond ? e1 : e2) - 1;
  // Letter n (1-based) of a side is seq_side[n].

  const __m512i neg = _mm512_set1_epi32(minus_infinity);
  const __m512i idx = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i vgo = _mm512_set1_epi32(go);
  const __m512i vge = _mm512_set1_epi32(ge);
  const __m512i vfloor = _mm512_set1_epi32(floor);
  // The sweeps' shifts: |d| ge on lane d of each side (offset -(i + 1) on N lane i counts as
  // i, since the sweep below the start diagonal begins at offset -1), and go less that shift.
  const __m512i shift_n = _mm512_mullo_epi32(idx, vge);
  const __m512i go_n = _mm512_sub_epi32(vgo, shift_n);
  __m512i shift_p[PV], go_p[PV];
  for (int k = 0; k < PV; ++k) {
    shift_p[k] = _mm512_mullo_epi32(_mm512_add_epi32(idx, _mm512_set1_epi32(16 * k)), vge);
    go_p[k] = _mm512_sub_epi32(vgo, shift_p[k]);
  }
  const __m512i inner_fill = _mm512_set1_epi32(std::numeric_limits<int>::min() - go);
  // N lane i's inner neighbour: N lane i - 1, and for lane 0 the start diagonal (P lane 0).
  const __m512i inner_n = _mm512_setr_epi32(16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);

  // Live lanes: N lanes [0, nl), P lanes [0, hp].
  int nl = delta + 1;
  int hp = delta + 1 + t;
  // The sweeps take as many steps as the band's first width needs, whatever the edges do
  // later: a step count that follows the edges would cost a mispredicted branch at each move.
  const int lanes_n = nl, lanes_p = hp + 1;

  // Row 0: H = 0 on the start diagonal; G = a run of |d| letters of one side against gaps.
  band_row<PV> h, g;
  {
    // N lane i: offset -(i + 1), usable while i + 1 <= len_short; value go + i ge.
    const __m512i ramp_n = _mm512_add_epi32(vgo, _mm512_mullo_epi32(idx, vge));
    h.n = neg;
    g.n = _mm512_mask_mov_epi32(neg, lanes_of(0, 0, std::min(nl, len_short)), ramp_n);
    for (int k = 0; k < PV; ++k) {
      // P lane i: offset i >= 1, usable while i <= len_long; value go + (i - 1) ge.
      const __m512i i = _mm512_add_epi32(idx, _mm512_set1_epi32(16 * k));
      const __m512i ramp_p = _mm512_add_epi32(vgo, _mm512_mullo_epi32(_mm512_sub_epi32(i, _mm512_set1_epi32(1)), vge));
      h.p[k] = k == 0 ? _mm512_mask_mov_epi32(neg, 1, _mm512_setzero_si512()) : neg;
      g.p[k] = _mm512_mask_mov_epi32(neg, lanes_of(k, 1, std::min(hp, len_long) + 1), ramp_p);
    }
  }

  score_tables tables;  // the columns are filled on first use only
  tables.matrix = sc.matrix;
  tables.cells = sc.matrix[31] == sc.matrix[0] + 31 * 32 ? sc.matrix[0] : nullptr;
  tables.built = 0;
  for (int r = 1; r <= len_short; ++r) {
    // Usable cells: N lanes [0, nu), P lanes [0, pu].
    const int nu = std::min(nl, len_short - r);
    const int pu = std::min(hp, len_long - r);
    const std::uint8_t* short_r = seq_short + r;
    const std::uint8_t* long_r = seq_long + r;

    band_row<PV> hc;
    {
      // P: S_r against L_r, L_r+1, ...; N: L_r against S_r+1, S_r+2, ...
      const int* pos_table = LongIsSecond ? tables.row(*short_r) : tables.column(*short_r);
      const int* neg_table = LongIsSecond ? tables.column(*long_r) : tables.row(*long_r);
      const __mmask64 p_bytes = (__mmask64{1} << (pu + 1)) - 1;  // pu < 32
      const __m512i p_letters = _mm512_maskz_loadu_epi8(p_bytes, long_r);
      for (int k = 0; k < PV; ++k) {
        const __m512i codes = _mm512_cvtepu8_epi32(k == 0 ? _mm512_castsi512_si128(p_letters)
                                                            : _mm512_extracti32x4_epi32(p_letters, 1));
        const __m512i sigma = scores(pos_table, codes);
        hc.p[k] = _mm512_mask_add_epi32(neg, below(k, pu + 1), sigma, _mm512_max_epi32(h.p[k], g.p[k]));
      }
      const int self_p = self_lane(short_r, long_r, pu + 1);
      if (self_p >= 0) hc.p[self_p / 16] = _mm512_mask_mov_epi32(hc.p[self_p / 16], __mmask16(1u << (self_p % 16)), neg);

      const __mmask64 n_bytes = (__mmask64{1} << std::max(nu, 0)) - 1;
      const __m512i n_letters = _mm512_maskz_loadu_epi8(n_bytes, short_r + 1);
      const __m512i sigma = scores(neg_table, _mm512_cvtepu8_epi32(_mm512_castsi512_si128(n_letters)));
      hc.n = _mm512_mask_add_epi32(neg, below(0, nu), sigma, _mm512_max_epi32(h.n, g.n));
      const int self_n = self_lane(long_r, short_r + 1, nu);
      if (self_n >= 0) hc.n = _mm512_mask_mov_epi32(hc.n, __mmask16(1u << self_n), neg);
    }

    // The floor trims the band from its edges: an edge cell below it in this row and the last
    // is given up in both rows.
    {
      const std::uint32_t below_n = _mm512_cmplt_epi32_mask(hc.n, vfloor) & _mm512_cmplt_epi32_mask(h.n, vfloor);
      const std::uint32_t keep_n = ~below_n & ((1u << nl) - 1u);
      const int nl_new = keep_n ? std::bit_width(keep_n) : 0;
      std::uint64_t below_p = 0;
      for (int k = 0; k < PV; ++k)
        below_p |= std::uint64_t{static_cast<std::uint16_t>(_mm512_cmplt_epi32_mask(hc.p[k], vfloor) &
                                                           _mm512_cmplt_epi32_mask(h.p[k], vfloor))}
                   << (16 * k);
      const std::uint64_t keep_p = ~below_p & ((std::uint64_t{2} << hp) - 1) & ~std::uint64_t{1};
      const int hp_new = keep_p ? std::bit_width(keep_p) - 1 : 0;
      // The edges move in a few rows only. Assigned inside the branches, the edges depend on
      // this row's scores only when they move, so the next rows need not wait for the test.
      if (nl_new < nl) [[unlikely]] {
        const __mmask16 cut = lanes_of(0, nl_new, nl);
        hc.n = _mm512_mask_mov_epi32(hc.n, cut, neg);
        h.n = _mm512_mask_mov_epi32(h.n, cut, neg);
        g.n = _mm512_mask_mov_epi32(g.n, cut, neg);
        nl = nl_new;
      }
      if (hp_new < hp) [[unlikely]] {
        for (int k = 0; k < PV; ++k) {
          const __mmask16 cut = lanes_of(k, hp_new + 1, hp + 1);
          hc.p[k] = _mm512_mask_mov_epi32(hc.p[k], cut, neg);
          h.p[k] = _mm512_mask_mov_epi32(h.p[k], cut, neg);
          g.p[k] = _mm512_mask_mov_epi32(g.p[k], cut, neg);
        }
        hp = hp_new;
      }
      if (nl == 0 && hp == 0) return floor;
    }

    const int g_mid = std::max(ge + std::max(lane0(g.n), lane1(g.p[0])), go + std::max(lane0(h.n), lane1(h.p[0])));

    // The sweeps run on G'(d) = G(d) - |d| ge, for which the unrolled recurrence is a plain
    // prefix maximum, and the terms that come from the last row are gathered before this row's
    // scores are known. G(r, 0) is a term of every lane's maximum on both sides, so it joins
    // after the prefix steps: its way through a general register then overlaps them.
    const __m512i g_mid_p = _mm512_set1_epi32(g_mid);
    const __m512i g_mid_n = _mm512_set1_epi32(ge + g_mid);
    band_row<PV> gc;
    {
      // Below the start diagonal: lanes [0, full) take every term, the outermost live lane
      // (when it is usable) only the same-row one.
      const int gn = std::min(nl, len_short - r);
      const int full = gn == nl ? nl - 1 : gn;
      const int computed = gn == nl ? nl : gn;
      const __m512i early = _mm512_sub_epi32(
          _mm512_max_epi32(_mm512_add_epi32(vgo, down1(h.n, neg)), _mm512_add_epi32(vge, down1(g.n, neg))), shift_n);
      // Lane 0's inner neighbour is the start diagonal's cell.
      const __m512i h_inner = _mm512_permutex2var_epi32(hc.n, inner_n, hc.p[0]);
      const __m512i same_row = _mm512_add_epi32(go_n, h_inner);
      const __m512i f = _mm512_mask_max_epi32(same_row, below(0, full), same_row, early);
      gc.n = _mm512_mask_add_epi32(neg, below(0, computed), _mm512_max_epi32(prefix_max16(f, lanes_n), g_mid_n),
                                   shift_n);
    }
    {
      // From the start diagonal upward: lane 0 is G(r, 0), lanes [1, full] take every term,
      // the outermost live lane (when usable) only the same-row one.
      const int gp = std::min(hp, len_long - r);
      const int full = gp == hp ? hp - 1 : gp;
      const int computed = gp == hp ? hp : gp;  // last lane computed
      __m512i f[PV];
      for (int k = 0; k < PV; ++k) {
        const __m512i h_outer = k + 1 < PV ? down1(h.p[k], h.p[k + 1]) : down1(h.p[k], neg);
        const __m512i g_outer = k + 1 < PV ? down1(g.p[k], g.p[k + 1]) : down1(g.p[k], neg);
        // On lane 0 these terms are among G(r, 0)'s own.
        const __m512i early = _mm512_sub_epi32(
            _mm512_max_epi32(_mm512_add_epi32(vgo, h_outer), _mm512_add_epi32(vge, g_outer)), shift_p[k]);
        // Lane 0 of the first register has no inner neighbour: its fill makes go + H the
        // smallest integer, which G(r, 0) replaces after the prefix steps.
        const __m512i h_inner = k == 0 ? up1(hc.p[0], inner_fill) : up1(hc.p[k], hc.p[k - 1]);
        const __m512i same_row = _mm512_add_epi32(go_p[k], h_inner);
        f[k] = _mm512_mask_max_epi32(same_row, below(k, full + 1), same_row, early);
      }
      if constexpr (PV == 1) {
        f[0] = prefix_max16(f[0], lanes_p);
      } else {
        f[0] = prefix_max16(f[0], 16);
        f[1] = prefix_max16(f[1], 16);
        // The second register continues from the first one's last lane.
        f[1] = _mm512_max_epi32(f[1], _mm512_permutexvar_epi32(_mm512_set1_epi32(15), f[0]));
      }
      for (int k = 0; k < PV; ++k)
        gc.p[k] = _mm512_mask_add_epi32(neg, below(k, computed + 1), _mm512_max_epi32(f[k], g_mid_p), shift_p[k]);
    }
    h = hc;
    g = gc;
  }
  const int k = t / 16;
  return std::max(lane(h.p[k], t % 16), lane(g.p[k], t % 16));
}

}  // namespace

bool gap_score_avx512(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1,
                      const std::uint8_t* seq2, int e2, int g2, int bound, int& result) {
  const int t = std::abs(g1 - g2);
  const int below = sc.delta + 1;      // N lanes
  const int above = sc.delta + 2 + t;  // P lanes, the start diagonal included
  // Sums of minus infinity with up to 32 extensions must stay far from INT_MIN.
  constexpr int largest_cost = 1 << 20;
  if (below > 16 || above > 32 || sc.gap_open < -largest_cost || sc.gap_extend < -largest_cost) return false;
  if (std::min(g1, g2) == 0) {
    // No row: the end cell's row-0 value.
    result = t == 0 ? 0 : sc.gap_open + (t - 1) * sc.gap_extend;
    return true;
  }
  const bool long_is_second = g1 < g2;
  if (above <= 16)
    result = long_is_second ? bridge<1, true>(sc, seq1, e1, g1, seq2, e2, g2, bound)
                            : bridge<1, false>(sc, seq1, e1, g1, seq2, e2, g2, bound);
  else
    result = long_is_second ? bridge<2, true>(sc, seq1, e1, g1, seq2, e2, g2, bound)
                            : bridge<2, false>(sc, seq1, e1, g1, seq2, e2, g2, bound);
  return true;
}

#else

bool gap_score_avx512(const alignment_scoring&, const std::uint8_t*, int, int, const std::uint8_t*, int, int, int,
                      int&) {
  return false;
}

#endif

}  // namespace vesk

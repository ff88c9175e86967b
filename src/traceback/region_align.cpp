#include "traceback/region_align.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "core/messages.h"

namespace vesk {

namespace {

// The letters of a region in fill order: forward for inner and right border regions, from
// the right end for a left border region.
struct fill_letters {
  const std::uint8_t* a;  // A'[k] = a[k * step]
  const std::uint8_t* b;
  int step;
};

fill_letters letters_of(region_kind kind, const region_ref& reg) {
  if (kind == region_kind::left_border) {
    const int last1 = reg.length1 > 0 ? reg.length1 - 1 : 0;
    const int last2 = reg.length2 > 0 ? reg.length2 - 1 : 0;
    return {reg.seq1 + reg.begin1 + last1, reg.seq2 + reg.begin2 + last2, -1};
  }
  return {reg.seq1 + reg.begin1, reg.seq2 + reg.begin2, 1};
}

// sigma(A'[i-1], B'[j-1]) for the cell that has consumed i letters of A and j of B.
inline int pair_score(int* const* matrix, const fill_letters& let, int i, int j) {
  return matrix[let.a[(i - 1) * let.step]][let.b[(j - 1) * let.step]];
}

// Letters of L and S consumed by the cell at row r and offset d.
inline int long_consumed(int r, int d) { return d >= 0 ? r + d : r; }
inline int short_consumed(int r, int d) { return d >= 0 ? r : r - d; }

void grow(std::unique_ptr<int[]>& storage, std::size_t& capacity, std::size_t needed,
          const char* variable, const char* function) {
  if (needed <= capacity) return;
  // Contents need not survive: every region writes the cells it reads.
  storage.reset();
  capacity = 0;
  if (needed > SIZE_MAX / sizeof(int)) allocation_failure(variable, function);
  storage.reset(new (std::nothrow) int[needed]);
  if (!storage) allocation_failure(variable, function);
  capacity = needed;
}

}  // namespace

region_workspace& thread_region_workspace() {
  thread_local region_workspace ws;
  return ws;
}

void release_large_cells(region_workspace& ws) {
  constexpr std::size_t kept_cells = 1 << 16;  // 256 KiB
  if (ws.cell_capacity <= kept_cells) return;
  ws.cells.reset();
  ws.cell_capacity = 0;
  ws.mt = ws.in = nullptr;
}

void traceback_warning(const char* name, int number) {
  std::string text = name;
  text += ' ';
  text += static_cast<char>('0' + number);
  warning(text.c_str());
}

void fill_region(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                 region_workspace& ws) {
  const int m1 = reg.length1;
  const int m2 = reg.length2;
  assert(m1 >= 0 && m2 >= 0);
  const bool long_is_first = m1 >= m2;
  const int m_long = long_is_first ? m1 : m2;
  const int m_short = long_is_first ? m2 : m1;
  const int t = m_long - m_short;
  const int u = sc.delta + 1;
  // Inner regions span the diagonals of both tuples. A border's corner comes from an
  // extension that stays within u diagonals, so t <= u there; should a corner ever lie
  // farther out, the band reaches out to it rather than leave the end cell outside.
  const int d_max = kind == region_kind::inner ? u + t : std::max(u, t);
  const int width = d_max + u + 1;
  const int rows = m_short + 1;

  const std::size_t row_cells = static_cast<std::size_t>(width);
  const std::size_t cells = static_cast<std::size_t>(rows) * row_cells;
  grow(ws.cells, ws.cell_capacity, 2 * cells, "itable", "int_directtable()");
  ws.mt = ws.cells.get();
  ws.in = ws.mt + cells;
  ws.rows = rows;
  ws.width = width;
  ws.u = u;
  ws.t = t;
  ws.long_is_first = long_is_first;

  const int go = sc.gap_open;
  const int ge = sc.gap_extend;
  int* mt = ws.mt;
  int* in = ws.in;

  // Row 0: offset 0 is the origin; offset d != 0 is reached by a leading run of |d| letters.
  for (int c = 0; c < width; ++c) {
    const int run = c > u ? c - u : u - c;
    mt[c] = minus_infinity;
    in[c] = go + (run - 1) * ge;
  }
  mt[u] = 0;
  in[u] = minus_infinity;
  if (rows == 1) return;

  const fill_letters let = letters_of(kind, reg);
  int* const* matrix = sc.matrix;
  const std::uint8_t* long_letters = long_is_first ? let.a : let.b;
  const std::uint8_t* short_letters = long_is_first ? let.b : let.a;
  const int step = let.step;

  // No letter may be aligned with itself: when both letters of a cell are the same byte
  // (one buffer compared with itself), which happens on one diagonal only, its pair score is
  // minus infinity. A'[i-1] and B'[j-1] are the same byte exactly when
  // (a - b) == (j - i) * step, and j - i is the offset negated when A is the longer side.
  int self_column = -1;
  {
    const std::intptr_t diff = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(let.a) -
                                                          reinterpret_cast<std::uintptr_t>(let.b));
    const std::intptr_t j_minus_i = let.step > 0 ? diff : -diff;
    const std::intptr_t d_self = long_is_first ? -j_minus_i : j_minus_i;
    if (d_self >= -u && d_self <= d_max) self_column = static_cast<int>(d_self) + u;
  }

  for (int r = 1; r < rows; ++r) {
    const int* mt_up = mt + static_cast<std::size_t>(r - 1) * row_cells;
    const int* in_up = in + static_cast<std::size_t>(r - 1) * row_cells;
    int* mt_row = mt + static_cast<std::size_t>(r) * row_cells;
    int* in_row = in + static_cast<std::size_t>(r) * row_cells;
    // Valid cells consume at most m_short letters of S and m_long letters of L; offset 0 is
    // always valid, and valid cells only read valid cells.
    const int lo = std::max(-u, r - m_short) + u;
    const int hi = std::min(d_max, m_long - r) + u;

    // mt[r][c] = sigma(A'[i-1], B'[j-1]) + max(mt[r-1][c], in[r-1][c]): the diagonal
    // predecessor keeps the offset and lies one row up. Below offset 0 the cells share the
    // letter of L consumed at this row (l = r) and walk back along S; from offset 0 up they
    // share the letter of S (s = r) and walk along L.
    const std::uint8_t l_fixed = long_letters[(r - 1) * step];
    const int neg_end = std::min(hi, u - 1);
    for (int c = lo; c <= neg_end; ++c) {
      const std::uint8_t s_letter = short_letters[(r + u - c - 1) * step];
      const int sigma = long_is_first ? matrix[l_fixed][s_letter] : matrix[s_letter][l_fixed];
      mt_row[c] = sigma + std::max(mt_up[c], in_up[c]);
    }
    const std::uint8_t s_fixed = short_letters[(r - 1) * step];
    const int* s_row = matrix[s_fixed];
    for (int c = std::max(lo, u); c <= hi; ++c) {
      const std::uint8_t l_letter = long_letters[(r + c - u - 1) * step];
      const int sigma = long_is_first ? matrix[l_letter][s_fixed] : s_row[l_letter];
      mt_row[c] = sigma + std::max(mt_up[c], in_up[c]);
    }
    if (self_column >= lo && self_column <= hi) {
      mt_row[self_column] = minus_infinity + std::max(mt_up[self_column], in_up[self_column]);
    }

    // in[r][c] = max over P of max(ge + in[P], go + mt[P]), P the predecessor one letter of
    // L less (column c - 1) and the one a letter of S less (column c + 1). Below offset 0 the
    // S-step stays in the row, above it the L-step does: so offset 0 first, then outwards.
    in_row[u] = std::max(std::max(ge + in_up[u - 1], go + mt_up[u - 1]),
                         std::max(ge + in_up[u + 1], go + mt_up[u + 1]));
    for (int c = u - 1; c >= lo; --c) {
      int best = std::max(ge + in_row[c + 1], go + mt_row[c + 1]);
      if (c > 0) best = std::max(best, std::max(ge + in_up[c - 1], go + mt_up[c - 1]));
      in_row[c] = best;
    }
    for (int c = u + 1; c <= hi; ++c) {
      int best = std::max(ge + in_row[c - 1], go + mt_row[c - 1]);
      if (c < width - 1) best = std::max(best, std::max(ge + in_up[c + 1], go + mt_up[c + 1]));
      in_row[c] = best;
    }
  }
}

traced_region trace_region(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                           const traceback_user& user, region_workspace& ws) {
  const bool left = kind == region_kind::left_border;
  const char* name = left ? user.left : kind == region_kind::inner ? user.inner : user.right;
  const std::size_t needed = static_cast<std::size_t>(reg.length1) + reg.length2 + 1;
  if (left) {
    grow(ws.codes, ws.code_capacity, needed, "itable", "int_directtable()");
  } else {
    grow(ws.codes, ws.code_capacity, needed, "bk",
         kind == region_kind::inner ? user.bk_inner_function : user.bk_right_function);
  }
  int* bk = ws.codes.get();

  const int u = ws.u;
  const int width = ws.width;
  const std::size_t row_cells = static_cast<std::size_t>(width);
  const int* mt = ws.mt;
  const int* in = ws.in;
  const bool long_is_first = ws.long_is_first;
  // A letter of L or of S against a gap, as a code of the first or the second sequence.
  const int open_long = long_is_first ? tb_open1 : tb_open2;
  const int open_short = long_is_first ? tb_open2 : tb_open1;
  const int go = sc.gap_open;
  const int ge = sc.gap_extend;
  const fill_letters let = letters_of(kind, reg);

  auto at = [row_cells](const int* m, int r, int c) { return m[static_cast<std::size_t>(r) * row_cells + c]; };

  int r = ws.rows - 1;
  int c = ws.t + u;
  bool in_mt = at(mt, r, c) >= at(in, r, c);
  int n = 0;
  if (left && r > 0) {
    // The corner column is taken as a pair whatever the end state; the walk then goes on
    // from the cell one row nearer the origin, in that state.
    bk[n++] = tb_pair;
    --r;
  } else if (!left) {
    bk[n++] = in_mt ? 1 : 2;
  }

  while (r > 0) {
    const int d = c - u;
    if (in_mt) {
      const int l = long_consumed(r, d);
      const int s = short_consumed(r, d);
      const int i = long_is_first ? l : s;
      const int j = long_is_first ? s : l;
      // The plain score, also on the self diagonal: such a cell cannot be traced through.
      const int v = pair_score(sc.matrix, let, i, j);
      const int here = at(mt, r, c);
      if (here == at(mt, r - 1, c) + v) {
        bk[n++] = tb_pair;
      } else if (here == at(in, r - 1, c) + v) {
        bk[n++] = tb_pair_after_gap;
        in_mt = false;
      } else {
        traceback_warning(name, 1);
        return {bk, left ? n : 0};
      }
      --r;
      continue;
    }
    const int here = at(in, r, c);
    const bool has_l = c > 0;
    const bool has_s = c < width - 1;
    const int lr = d > 0 ? r : r - 1;  // row of the L-step predecessor (column c - 1)
    const int sr = d < 0 ? r : r - 1;  // row of the S-step predecessor (column c + 1)
    // Openings before extensions, and the longer side first: the order fixes which of
    // several equal paths is reported.
    if (has_l && here == go + at(mt, lr, c - 1)) {
      bk[n++] = open_long;
      in_mt = true;
      r = lr;
      --c;
    } else if (has_s && here == go + at(mt, sr, c + 1)) {
      bk[n++] = open_short;
      in_mt = true;
      r = sr;
      ++c;
    } else if (has_l && here == ge + at(in, lr, c - 1)) {
      bk[n++] = open_long + 2;
      r = lr;
      --c;
    } else if (has_s && here == ge + at(in, sr, c + 1)) {
      bk[n++] = open_short + 2;
      r = sr;
      ++c;
    } else {
      traceback_warning(name, 2);
      return {bk, left ? n : 0};
    }
  }

  // Row 0 off the origin: the remaining letters of one side form a run that touches the
  // origin, so its opening is the code stored last (first in alignment order for bk, last
  // column of the run for a left border, whose origin is on the right).
  const int d = c - u;
  if (d != 0) {
    const int open = d > 0 ? open_long : open_short;
    const int run = d > 0 ? d : -d;
    for (int k = 1; k < run; ++k) bk[n++] = open + 2;
    bk[n++] = open;
  }
  return {bk, n};
}

traced_region align_region(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                           const traceback_user& user, region_workspace& ws) {
  fill_region(sc, kind, reg, ws);
  return trace_region(sc, kind, reg, user, ws);
}

}  // namespace vesk

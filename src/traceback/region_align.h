// The columns of an alignment record: its tuples are walked directly and its gapped regions
// (left border, inner regions, right border) are re-aligned by a banded global dynamic
// programme with affine gaps. The statistics, the text display and the PSL block writer all
// consume the same columns through a sink, so the programme exists once.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/records.h"
#include "stats/scoring.h"

namespace vesk {

// Traceback codes of a region column.
enum traceback_code : int {
  tb_pair = 1,           // pair, previous state a pair
  tb_pair_after_gap = 2, // pair, previous state a gap
  tb_open1 = 3,          // first-sequence letter against a gap, opening the run
  tb_open2 = 4,          // second-sequence letter against a gap, opening the run
  tb_extend1 = 5,        // first-sequence letter against a gap, continuing the run
  tb_extend2 = 6,        // second-sequence letter against a gap, continuing the run
};

// The names under which one user of the programme reports its traceback warnings
// ("<name> 1", "<name> 2", "<name> 3") and a failed allocation of its code array.
struct traceback_user {
  const char* left;               // e.g. "left_alignment_SG_stats_Border()"
  const char* inner;              // e.g. "alignment_SG_stats_Border_noflush()"
  const char* right;              // e.g. "right_alignment_SG_stats_Border()"
  const char* bk_inner_function;  // function named when bk of an inner region cannot be had
  const char* bk_right_function;  // likewise for the right border region
};

// What a sink offers (positions are those of the record's chunks, on its strand):
//   void pair(std::uint8_t a, std::uint8_t b, int pos1, int pos2, int code);  // code 1 or 2
//   void gap1(std::uint8_t a, int pos1, int code);  // first-sequence letter, code 3 or 5
//   void gap2(std::uint8_t b, int pos2, int code);  // second-sequence letter, code 4 or 6
//   void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2,
//                  int start1, int start2, int length);  // `length` pairs of one tuple
// Columns arrive in alignment order, left to right. Tuple columns are pairs with code 1.
//
// tuple_run is called for every tuple, also one whose length is 0 (a tuple shortened away by
// overlap resolution), so that a sink always learns where each tuple starts; a negative size
// arrives as 0.
//
// The codes keep the meaning they have in the fill, whose origin is at the left end of inner
// and right border regions but at the right end (the first tuple) of a left border region.
// So in an inner or right border region an opening code marks the first column of its gap
// run and code 2 a pair that follows a gap; in a left border region the opening code marks
// the last column of its run, code 2 a pair that is followed by a gap, and the region's first
// column is always a pair with code 1. Every gap run carries exactly one opening code.
template <class Sink>
concept column_sink = requires(Sink& s, std::uint8_t c, int p, const std::uint8_t* q) {
  s.pair(c, c, p, p, p);
  s.gap1(c, p, p);
  s.gap2(c, p, p);
  s.tuple_run(q, q, p, p, p);
};

enum class region_kind : std::uint8_t { left_border, inner, right_border };

// One gapped region: length1 codes of seq1 from begin1 against length2 codes of seq2 from
// begin2 (positions of the record's chunks). Both lengths are 0 or more.
struct region_ref {
  const std::uint8_t* seq1;
  int begin1;
  int length1;
  const std::uint8_t* seq2;
  int begin2;
  int length2;
};

// Storage of the programme. It only grows, so that regions of similar sizes reuse it; one
// lives in each thread (thread_region_workspace), because the statistics run on both workers
// at once while the display runs on the main thread.
//
// Layout after fill_region: mt and in are `rows` x `width` row-major; column c of a row holds
// the diagonal offset c - u (offset = letters of the longer side minus letters of the shorter
// side; the first sequence is the longer side when long_is_first).
struct region_workspace {
  int* mt = nullptr;
  int* in = nullptr;
  int rows = 0;
  int width = 0;
  int u = 0;
  int t = 0;
  bool long_is_first = true;

  std::unique_ptr<int[]> cells;
  std::size_t cell_capacity = 0;
  std::unique_ptr<int[]> codes;
  std::size_t code_capacity = 0;
};

region_workspace& thread_region_workspace();

// Gives up the cells of a region much larger than most: every thread keeps a workspace, and
// the few long regions would otherwise hold their cells in each of them for the whole run.
void release_large_cells(region_workspace& ws);

// Fills mt and in for the region. A left border region is filled from its right end, so that
// the origin lies at the start of the first tuple and the end cell at the record's corner.
// Ends the process with the "itable" allocation message when the matrices cannot grow.
void fill_region(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                 region_workspace& ws);

// The codes of a traced region. For a left border region codes[0..count) are the columns in
// alignment order. For the other kinds codes is bk: codes[0] the state of the end cell, then
// the codes in reverse alignment order, so that the columns are codes[count - 1] down to
// codes[1]. After traceback warning 1 or 2 the path cannot be followed any further: a left
// border keeps the columns found before the fault, an inner or right border region keeps
// none (count 0), since its columns are found from its right end but delivered from its left.
struct traced_region {
  const int* codes;
  int count;
};

// Traces back the region last filled in ws. Ends the process with the user's "bk" message
// when bk of an inner or right border region cannot grow (the "itable" message for a left
// border, which has no bk).
traced_region trace_region(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                           const traceback_user& user, region_workspace& ws);

// fill_region then trace_region.
traced_region align_region(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                           const traceback_user& user, region_workspace& ws);

// "* Warning : \"<name> <number>\" \n" on standard error.
void traceback_warning(const char* name, int number);

// Delivers the columns of a left border region, codes in alignment order.
template <column_sink Sink>
void deliver_in_order(const int* codes, int count, const region_ref& reg, Sink& sink) {
  const std::uint8_t* a = reg.seq1 + reg.begin1;
  const std::uint8_t* b = reg.seq2 + reg.begin2;
  int i = 0;
  int j = 0;
  for (int e = 0; e < count; ++e) {
    const int code = codes[e];
    if (code <= tb_pair_after_gap) {
      sink.pair(a[i], b[j], reg.begin1 + i, reg.begin2 + j, code);
      ++i;
      ++j;
    } else if (code == tb_open1 || code == tb_extend1) {
      sink.gap1(a[i], reg.begin1 + i, code);
      ++i;
    } else {
      sink.gap2(b[j], reg.begin2 + j, code);
      ++j;
    }
  }
  assert(i <= reg.length1 && j <= reg.length2);
}

// Replays bk (see traced_region) in alignment order; a code outside 1..6 is reported as
// warning 3 of `name` and skipped.
template <column_sink Sink>
void replay_bk(const int* bk, int count, const region_ref& reg, const char* name, Sink& sink) {
  const std::uint8_t* a = reg.seq1 + reg.begin1;
  const std::uint8_t* b = reg.seq2 + reg.begin2;
  int i = 0;
  int j = 0;
  for (int e = count - 1; e >= 1 && (i < reg.length1 || j < reg.length2); --e) {
    const int code = bk[e];
    switch (code) {
      case tb_pair:
      case tb_pair_after_gap:
        assert(i < reg.length1 && j < reg.length2);
        sink.pair(a[i], b[j], reg.begin1 + i, reg.begin2 + j, code);
        ++i;
        ++j;
        break;
      case tb_open1:
      case tb_extend1:
        assert(i < reg.length1);
        sink.gap1(a[i], reg.begin1 + i, code);
        ++i;
        break;
      case tb_open2:
      case tb_extend2:
        assert(j < reg.length2);
        sink.gap2(b[j], reg.begin2 + j, code);
        ++j;
        break;
      default:
        traceback_warning(name, 3);
        break;
    }
  }
}

// Every column of one region, in alignment order, through this thread's workspace.
template <column_sink Sink>
void align_region_columns(const alignment_scoring& sc, region_kind kind, const region_ref& reg,
                          const traceback_user& user, Sink& sink) {
  region_workspace& ws = thread_region_workspace();
  const traced_region tr = align_region(sc, kind, reg, user, ws);
  if (kind == region_kind::left_border) {
    deliver_in_order(tr.codes, tr.count, reg, sink);
  } else {
    replay_bk(tr.codes, tr.count, reg, kind == region_kind::inner ? user.inner : user.right, sink);
  }
  release_large_cells(ws);
}

namespace detail {

// Where a tuple stands on both sequences; a negative size counts as 0.
struct tuple_span {
  int start1;
  int start2;
  int end1;
  int end2;
};

inline tuple_span span_of(const tuple& t) {
  const int size = t.size > 0 ? t.size : 0;
  return {tuple_end1(t) - size, tuple_end2(t) - size, tuple_end1(t), tuple_end2(t)};
}

}  // namespace detail

// Visits the parts of a record in alignment order:
//   parts.left(region_ref)                      the left border region, when both lengths > 0
//   parts.tuple(start1, start2, length)         each tuple (length >= 0)
//   parts.inner(region_ref)                     between two tuples, when neither length < 0
//   parts.right(region_ref)                     the right border region, when both lengths > 0
// A tuple ends at pos on the second sequence and at pos - diag on the first. Inner regions
// with a negative length (tuples left out of order by the overlap resolution) have no
// alignment and are passed over. A record without tuples (absorbed by a join) has no parts.
template <class Parts>
void walk_record_parts(const std::uint8_t* seq1, const std::uint8_t* seq2, const MA& ma,
                       Parts& parts) {
  const tuple* t = ma.tuples;
  if (!t) return;
  detail::tuple_span here = detail::span_of(*t);
  const region_ref left{seq1, ma.left1, here.start1 - ma.left1, seq2, ma.left2, here.start2 - ma.left2};
  if (left.length1 > 0 && left.length2 > 0) parts.left(left);
  for (;;) {
    parts.tuple(here.start1, here.start2, here.end1 - here.start1);
    const tuple* next = t->next;
    if (!next) break;
    const detail::tuple_span after = detail::span_of(*next);
    const region_ref inner{seq1, here.end1, after.start1 - here.end1, seq2, here.end2, after.start2 - here.end2};
    if (inner.length1 >= 0 && inner.length2 >= 0) parts.inner(inner);
    t = next;
    here = after;
  }
  const region_ref right{seq1, here.end1, ma.right1 - here.end1, seq2, here.end2, ma.right2 - here.end2};
  if (right.length1 > 0 && right.length2 > 0) parts.right(right);
}

namespace detail {

template <column_sink Sink>
struct walk_parts {
  const alignment_scoring& sc;
  const std::uint8_t* seq1;
  const std::uint8_t* seq2;
  const traceback_user& user;
  Sink& sink;

  void left(const region_ref& r) { align_region_columns(sc, region_kind::left_border, r, user, sink); }
  void tuple(int start1, int start2, int length) { sink.tuple_run(seq1, seq2, start1, start2, length); }
  void inner(const region_ref& r) { align_region_columns(sc, region_kind::inner, r, user, sink); }
  void right(const region_ref& r) { align_region_columns(sc, region_kind::right_border, r, user, sink); }
};

}  // namespace detail

// Delivers every column of `ma` to `sink`: the left border region (skipped when either of
// its lengths is 0), each tuple followed by the inner region up to the next tuple (lengths may
// be 0), and the right border region (skipped when either length is 0). seq1 and seq2 are
// the record's first- and second-sequence codes (its strand and chunks).
template <column_sink Sink>
void walk_alignment(const alignment_scoring& sc, const std::uint8_t* seq1,
                    const std::uint8_t* seq2, const MA& ma, const traceback_user& user,
                    Sink& sink) {
  detail::walk_parts<Sink> parts{sc, seq1, seq2, user, sink};
  walk_record_parts(seq1, seq2, ma, parts);
}

}  // namespace vesk

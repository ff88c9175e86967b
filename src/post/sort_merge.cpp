#include "post/sort_merge.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"

namespace vesk {

namespace {

// A float key out of the int range (a score of a whole chromosome times an entropy) would make
// the conversion undefined; the ends of the range keep the order of everything else.
int truncate_to_int(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Identity in tenths of a percent. The mismatch count never exceeds the length, so the
// quotient lies in 0..1000; the product is taken in 64 bits because a few million mismatches
// times 1000 no longer fit in an int. An empty length has no identity: it ranks lowest.
int identity_key(std::int64_t differences, std::int64_t length) {
  if (length == 0) return 0;
  return static_cast<int>(1000 - (differences * 1000) / length);
}

}  // namespace

int key_score(const MA& m, const sort_context&) { return m.score; }
int key_entropy(const MA& m, const sort_context&) { return truncate_to_int(m.entropy * 1000.0f); }
int key_mutual_info(const MA& m, const sort_context&) { return truncate_to_int(m.mutual_info * 1000.0f); }
int key_entropy_score(const MA& m, const sort_context&) {
  return truncate_to_int(static_cast<float>(m.score) * m.entropy);
}

// Distance from the alignment's end on the forward strand to the end of its chunk: a reverse
// record's left1 is already that distance.
int key_pos1(const MA& m, const sort_context& c) {
  return m.reverse ? m.left1 : c.chunk_sizes1[m.query_chunk] - m.right1;
}
int key_pos2(const MA& m, const sort_context&) { return 2147483647 - m.left2; }

int key_id_alignment(const MA& m, const sort_context&) {
  return identity_key(std::int64_t{m.transitions} + m.transversions + m.gap_columns,
                      std::int64_t{m.right2} - m.left2 + m.gap_bases1);
}
int key_id_seq1(const MA& m, const sort_context&) {
  return identity_key(std::int64_t{m.transitions} + m.transversions + m.gap_bases1,
                      std::llabs(std::int64_t{m.right1} - m.left1));
}
int key_id_seq2(const MA& m, const sort_context&) {
  return identity_key(std::int64_t{m.transitions} + m.transversions + m.gap_bases2,
                      std::int64_t{m.right2} - m.left2);
}

int key_query_chunk(const MA& m, const sort_context&) { return m.query_chunk; }
int key_chunk(const MA& m, const sort_context&) { return m.chunk; }
// Only compared for equality between neighbours; the product wraps (defined, unsigned) rather
// than overflowing when the second file holds more than 46340 chunks.
int key_both_chunks(const MA& m, const sort_context& c) {
  std::uint32_t key = static_cast<std::uint32_t>(m.query_chunk) +
                      static_cast<std::uint32_t>(m.chunk) * static_cast<std::uint32_t>(c.nbchunks2);
  return static_cast<int>(key);
}

const sort_key_fn gv_sort_criteria[9] = {key_score,     key_entropy, key_mutual_info,
                                         key_entropy_score, key_pos1, key_pos2,
                                         key_id_alignment, key_id_seq1, key_id_seq2};
const sort_key_fn gv_chunk_keys[9] = {nullptr,         nullptr,   nullptr,
                                      nullptr,         key_query_chunk, key_chunk,
                                      key_query_chunk, key_chunk, key_both_chunks};

namespace {

// Last record of the unit that starts at `first`: with grouping, the run of records whose
// chunk key equals that of the record before.
MA* unit_end(MA* first, bool group, sort_key_fn chunk_key, const sort_context& c) {
  if (!group) return first;
  MA* last = first;
  int key = chunk_key(*last, c);
  while (last->next) {
    int next_key = chunk_key(*last->next, c);
    if (next_key != key) break;
    last = last->next;
  }
  return last;
}

// One binary pass per bit, most significant first; each pass splits the list into the units
// whose bit is set (ONE) and the others (ZERO), both in input order, so the sort is stable.
// A list reduced to one unit is already in order at every lower bit and stops early.
ma_range radix_pass(MA* head, unsigned mask, bool group, sort_key_fn criterion, sort_key_fn chunk_key,
                    const sort_context& c) {
  if (!head) return {nullptr, nullptr};
  MA* one_head = nullptr;
  MA* one_tail = nullptr;
  MA* zero_head = nullptr;
  MA* zero_tail = nullptr;
  int units = 0;
  for (MA* first = head; first;) {
    MA* last = unit_end(first, group, chunk_key, c);
    MA* following = last->next;
    last->next = nullptr;
    ++units;
    bool set = (static_cast<unsigned>(criterion(*first, c)) & mask) != 0;
    MA*& list_head = set ? one_head : zero_head;
    MA*& list_tail = set ? one_tail : zero_tail;
    if (list_tail)
      list_tail->next = first;
    else
      list_head = first;
    list_tail = last;
    first = following;
  }
  if (units > 1 && (mask >> 1) > 0) {
    ma_range zero = radix_pass(zero_head, mask >> 1, group, criterion, chunk_key, c);
    ma_range one = radix_pass(one_head, mask >> 1, group, criterion, chunk_key, c);
    zero_head = zero.head;
    zero_tail = zero.tail;
    one_head = one.head;
    one_tail = one.tail;
  }
  if (!one_head) return {zero_head, zero_tail};
  one_tail->next = zero_head;
  return {one_head, zero_head ? zero_tail : one_tail};
}

// Whether `a` (from the first list) goes before `b`; ties keep `b` first, which is the
// reverse-strand record in the strand merge and the newer record in the result merge.
bool goes_first_by_key(const sort_settings& s, const MA& a, const MA& b) {
  return s.criterion(a, s.context) > s.criterion(b, s.context);
}
bool goes_first_by_chunk_then_key(const sort_settings& s, const MA& a, const MA& b) {
  if (a.chunk != b.chunk) return a.chunk < b.chunk;
  return s.criterion(a, s.context) > s.criterion(b, s.context);
}

// Linear merge of two non-empty lists; `a_first(a, b)` decides when the head of A leaves
// before the head of B.
template <class Rule>
ma_range merge_lists(MA* a, MA* a_tail, MA* b, MA* b_tail, Rule a_first) {
  MA* head = nullptr;
  MA* tail = nullptr;
  auto append = [&](MA* r) {
    if (tail)
      tail->next = r;
    else
      head = r;
    tail = r;
  };
  while (a && b) {
    if (a_first(*a, *b)) {
      MA* r = a;
      a = a->next;
      append(r);
    } else {
      MA* r = b;
      b = b->next;
      append(r);
    }
  }
  if (a) {
    tail->next = a;
    tail = a_tail;
  } else {
    tail->next = b;
    tail = b_tail;
  }
  return {head, tail};
}

}  // namespace

ma_range radix_sort_MA(const sort_settings& s, MA* head, MA* tail, int mask, bool group) {
  (void)tail;  // the passes find the new tail themselves
  return radix_pass(head, static_cast<unsigned>(mask), group, s.criterion, s.chunk_key, s.context);
}

void sort_worker_list(const sort_settings& s, feature& f) {
  if (s.mode <= 1) {
    ma_range sorted = radix_sort_MA(s, f.ma_first, f.ma_last, 1 << 30, false);
    f.ma_first = sorted.head;
    f.ma_last = sorted.tail;
    return;
  }
  MA* head = nullptr;
  MA* tail = nullptr;
  for (MA* first = f.ma_first; first;) {
    MA* last = first;
    while (last->next && last->next->chunk == first->chunk) last = last->next;
    MA* following = last->next;
    last->next = nullptr;
    ma_range run{first, last};
    if (first != last) run = radix_sort_MA(s, first, last, 1 << 30, false);
    if (tail)
      tail->next = run.head;
    else
      head = run.head;
    tail = run.tail;
    first = following;
  }
  f.ma_first = head;
  f.ma_last = tail;
}

ma_range merge_strands(const sort_settings& s, feature& forward, feature& reverse) {
  ma_range result;
  if (!forward.ma_first)
    result = {reverse.ma_first, reverse.ma_last};
  else if (!reverse.ma_first)
    result = {forward.ma_first, forward.ma_last};
  else if (s.mode <= 1)
    result = merge_lists(forward.ma_first, forward.ma_last, reverse.ma_first, reverse.ma_last,
                         [&s](const MA& a, const MA& b) { return goes_first_by_key(s, a, b); });
  else
    result = merge_lists(forward.ma_first, forward.ma_last, reverse.ma_first, reverse.ma_last,
                         [&s](const MA& a, const MA& b) { return goes_first_by_chunk_then_key(s, a, b); });
  forward.ma_first = forward.ma_last = nullptr;
  reverse.ma_first = reverse.ma_last = nullptr;
  return result;
}

void append_list(MA*& result_head, MA*& result_tail, ma_range list) {
  if (!list.head) return;
  (result_tail ? result_tail->next : result_head) = list.head;
  result_tail = list.tail;
  result_tail->next = nullptr;
}

void MergeSort_MALists(const sort_settings& s, MA*& result_head, MA*& result_tail, MA* head, MA* tail) {
  if (!head) return;
  MA*& g_head = result_head;
  MA*& g_tail = result_tail;
  if (!g_head) {
    g_head = head;
    g_tail = tail;
    return;
  }
  const int mode = s.mode;
  if (mode == 2 || mode == 5 || mode == 0) {
    // The records already in the result list form list A, so that they win every tie.
    ma_range merged = mode == 0 ? merge_lists(g_head, g_tail, head, tail,
                                              [&s](const MA& g, const MA& n) { return !goes_first_by_key(s, n, g); })
                                : merge_lists(g_head, g_tail, head, tail, [&s](const MA& g, const MA& n) {
                                    return !goes_first_by_chunk_then_key(s, n, g);
                                  });
    g_head = merged.head;
    g_tail = merged.tail;
    return;
  }

  // The chunk list moves as one block, placed by its first-file chunk.
  if (g_tail->query_chunk < head->query_chunk) {
    g_tail->next = head;
    g_tail = tail;
    return;
  }
  if (g_head->query_chunk > tail->query_chunk) {
    tail->next = g_head;
    g_head = head;
    return;
  }
  MA* before = nullptr;
  MA* at = g_head;
  while (at && at->query_chunk < head->query_chunk) {
    before = at;
    at = at->next;
  }
  if (tail->next)
    warning("MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted");
  tail->next = at;
  if (before)
    before->next = head;
  else
    g_head = head;
  if (!at) g_tail = tail;
}

}  // namespace vesk

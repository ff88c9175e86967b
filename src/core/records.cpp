/*
 * Moves tuples, chains and alignment records between a feature's pools and its linked lists. A run
 * of tuples leaves a chain either for the pool or for a new alignment, which takes over the nodes
 * themselves without copying. Both ways cut the run out first, and the null link left on its last
 * tuple bounds the walks that follow. Released records can be taken again only after the pools are
 * recycled.
 */
#include "core/records.h"

#include "core/feature.h"
#include "core/messages.h"

namespace vesk {

tuple* CreateTuple(record_pools& pools, int pos, int diag, int size) {
  tuple* t = pools.tuples.take("_tuple_tmp", "CreateTuple()");
  t->next = nullptr;
  t->pos = pos;
  t->diag = diag;
  t->size = size;
  return t;
}

tuple_list* CreateTupleList(record_pools& pools) {
  tuple_list* tl = pools.lists.take("tl", "CreateTupleList()");
  tl->next = nullptr;
  tl->head = nullptr;
  return tl;
}

tuple_list* create_scan_tuple_list(record_pools& pools, tuple* head) {
  tuple_list* tl = pools.lists.take("_tl_tmp", "CreateTupleList()");
  tl->next = nullptr;
  tl->head = head;
  return tl;
}

void release_tuples(record_pools& pools, tuple* first) {
  while (first) {
    tuple* next = first->next;
    pools.tuples.give_back(first);
    first = next;
  }
}

// With a null `previous` nothing is relinked, so the caller must store the returned successor as
// its new head.
tuple_list* unlink_tuple_list(record_pools& pools, tuple_list* current, tuple_list* previous,
                              tuple_list** last) {
  tuple_list* successor = current->next;
  release_tuples(pools, current->head);
  if (previous) previous->next = successor;
  if (*last == current) *last = previous;
  pools.lists.give_back(current);
  return successor;
}

namespace {

// Cuts first..last out of the chain: the tuple before the run (or the head) takes the tuple
// after it.
void detach_run(tuple_list& list, tuple* before, tuple* last) {
  tuple* after = last->next;
  if (before)
    before->next = after;
  else
    list.head = after;
  // Without this, releasing the run or shifting its diagonals would carry on into tuples still in
  // the chain.
  last->next = nullptr;
}

}  // namespace

void remove_tuple_run(record_pools& pools, tuple_list& list, tuple* before, tuple* first,
                      tuple* last) {
  detach_run(list, before, last);
  release_tuples(pools, first);
}

MA* CreateMA(int left1, int left2, int right1, int right2, tuple_list& list, tuple* before,
             tuple* first, tuple* last, int score, feature& f) {
  // The pool returns uninitialised memory, so the whole record is cleared before the known fields
  // are set.
  MA* ma = f.pools.alignments.take("ma", "CreateMA()");
  *ma = MA{};
  ma->left1 = left1;
  ma->left2 = left2;
  ma->right1 = right1;
  ma->right2 = right2;
  ma->score = score;

  detach_run(list, before, last);
  ma->tuples = first;

  ma->reverse = static_cast<std::uint8_t>(f.reverse);
  ma->chunk = f.chunk;
  ma->query_chunk = f.query_chunk;
  // Positions must not move when the offset goes: with offset 100, pos 50 and diag 90, end1 is 100
  // + 50 - 90 = 60; afterwards diag is -10 and 50 + 10 is still 60.
  for (tuple* t = first; t; t = t->next) t->diag -= f.diag_offset;

  // `ma_last` is read only when `ma_first` is set.
  if (f.ma_first)
    f.ma_last->next = ma;
  else
    f.ma_first = ma;
  f.ma_last = ma;
  ++f.align_detected;
  return ma;
}

void release_ma(record_pools& pools, MA* ma) {
  release_tuples(pools, ma->tuples);
  pools.alignments.give_back(ma);
}

std::string tuple_debug_line(const tuple& t) {
  std::string line;
  append_format(line, "\t tuple : [(%9d,%9d),(%9d,%9d)] \t diag : %9d \t size : %9d \n", tuple_start1(t),
                tuple_end1(t), tuple_start2(t), tuple_end2(t), t.diag, t.size);
  return line;
}

}  // namespace vesk

// The search records: moving a run of tuples into an alignment record, removing runs and
// tuple lists, and the pools that recycle them only when the caller says no thread uses them.
#include "core/records.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/feature.h"

namespace vesk {
namespace {

struct chain {
  tuple_list* list;
  std::vector<tuple*> tuples;
};

// A list of tuples ending at 10, 20, 30, ... on diagonal diag_offset + 5.
chain make_chain(feature& f, int count) {
  chain c;
  for (int i = 0; i < count; ++i) c.tuples.push_back(CreateTuple(f.pools, 10 * (i + 1), f.diag_offset + 5, 8));
  for (int i = 0; i + 1 < count; ++i) c.tuples[i]->next = c.tuples[i + 1];
  c.list = create_scan_tuple_list(f.pools, c.tuples.empty() ? nullptr : c.tuples[0]);
  return c;
}

std::vector<int> ends_of(const tuple* t) {
  std::vector<int> ends;
  for (; t; t = t->next) ends.push_back(t->pos);
  return ends;
}

TEST(create_ma, FirstRunOfAListMovesTheHeadOnAndTakesTheFeatureFields) {
  feature f;
  f.diag_offset = 1000;
  f.reverse = 1;
  f.chunk = 3;
  f.query_chunk = 2;
  chain c = make_chain(f, 4);
  MA* m = CreateMA(1, 2, 30, 31, *c.list, nullptr, c.tuples[0], c.tuples[1], 77, f);

  EXPECT_EQ(c.list->head, c.tuples[2]);
  EXPECT_EQ(ends_of(c.list->head), (std::vector<int>{30, 40}));
  EXPECT_EQ(ends_of(m->tuples), (std::vector<int>{10, 20}));
  // In the record the diagonal is relative to the chunks; the tuples left behind keep theirs.
  EXPECT_EQ(m->tuples->diag, 5);
  EXPECT_EQ(m->tuples->next->diag, 5);
  EXPECT_EQ(c.tuples[2]->diag, 1005);
  EXPECT_EQ(m->left1, 1);
  EXPECT_EQ(m->left2, 2);
  EXPECT_EQ(m->right1, 30);
  EXPECT_EQ(m->right2, 31);
  EXPECT_EQ(m->score, 77);
  EXPECT_EQ(m->reverse, 1);
  EXPECT_EQ(m->chunk, 3);
  EXPECT_EQ(m->query_chunk, 2);
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(f.ma_first, m);
  EXPECT_EQ(f.ma_last, m);
  EXPECT_EQ(f.align_detected, 1);
}

TEST(create_ma, RunEndingTheListLeavesTheTupleBeforeItLastAndAppendsTheRecord) {
  feature f;
  chain c = make_chain(f, 3);
  MA* first = CreateMA(0, 0, 10, 10, *c.list, nullptr, c.tuples[0], c.tuples[0], 40, f);
  chain d = make_chain(f, 3);
  MA* second = CreateMA(0, 0, 30, 30, *d.list, d.tuples[0], d.tuples[1], d.tuples[2], 80, f);

  EXPECT_EQ(ends_of(d.list->head), (std::vector<int>{10}));
  EXPECT_EQ(d.tuples[0]->next, nullptr);
  EXPECT_EQ(ends_of(second->tuples), (std::vector<int>{20, 30}));
  // A forward self comparison has no diagonal offset: the diagonals stay as they were.
  EXPECT_EQ(second->tuples->diag, 5);
  EXPECT_EQ(f.ma_first, first);
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(f.ma_last, second);
  EXPECT_EQ(f.align_detected, 2);
}

TEST(tuple_lists, RemovingARunRelinksTheChain) {
  feature f;
  chain c = make_chain(f, 5);
  remove_tuple_run(f.pools, *c.list, c.tuples[0], c.tuples[1], c.tuples[2]);
  EXPECT_EQ(ends_of(c.list->head), (std::vector<int>{10, 40, 50}));
  remove_tuple_run(f.pools, *c.list, nullptr, c.tuples[0], c.tuples[0]);
  EXPECT_EQ(ends_of(c.list->head), (std::vector<int>{40, 50}));
}

TEST(tuple_lists, UnlinkingTheLastListMakesItsPredecessorLast) {
  feature f;
  tuple_list* anchor = CreateTupleList(f.pools);
  chain a = make_chain(f, 2), b = make_chain(f, 1);
  anchor->next = a.list;
  a.list->next = b.list;
  tuple_list* last = b.list;

  tuple_list* after = unlink_tuple_list(f.pools, b.list, a.list, &last);
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(last, a.list);
  EXPECT_EQ(a.list->next, nullptr);

  after = unlink_tuple_list(f.pools, a.list, anchor, &last);
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(last, anchor);
  EXPECT_EQ(anchor->next, nullptr);
}

TEST(record_pools, ReleasedRecordsComeBackOnlyAfterRecycling) {
  feature f;
  tuple* a = CreateTuple(f.pools, 1, 2, 3);
  tuple* b = CreateTuple(f.pools, 4, 5, 6);
  release_tuples(f.pools, a);  // a alone: its next is null
  // Given back, but another thread may still be reading it: not handed out again yet.
  tuple* c = CreateTuple(f.pools, 7, 8, 9);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  f.pools.recycle();
  tuple* d = CreateTuple(f.pools, 10, 11, 12);
  EXPECT_EQ(d, a);
  EXPECT_EQ(d->pos, 10);
  EXPECT_EQ(d->next, nullptr);
}

// The helpers of a parallel pass release the scan's tuples into pools of their own; adopted,
// those records come back to the scan, every one of them once.
TEST(record_pools, AdoptedRecordsComeBackToTheAdoptingPoolOnly) {
  for (int released : {0, 1, 3}) {
    SCOPED_TRACE(released);
    record_pools scan, helper;
    std::set<tuple*> given;
    for (int i = 0; i < released; ++i) {
      tuple* t = CreateTuple(scan, i, 0, 1);
      given.insert(t);
      helper.tuples.give_back(t);
    }
    tuple* own = CreateTuple(scan, 100, 0, 1);
    scan.tuples.give_back(own);
    scan.tuples.adopt_retired(helper.tuples);
    scan.recycle();
    helper.recycle();
    std::set<tuple*> back;
    for (int i = 0; i <= released; ++i) back.insert(CreateTuple(scan, i, 0, 1));
    given.insert(own);
    EXPECT_EQ(back, given);
    // Nothing stays behind in the helper's pool: its next record is a new one.
    EXPECT_EQ(given.count(CreateTuple(helper, 0, 0, 1)), 0u);
  }
}

// The pool hands records out in the order they were released, those of the latest recycling
// before any still free from an earlier one: the scan's next records were released together.
TEST(record_pools, RecycledRecordsComeBackInReleaseOrderBeforeOlderFreeOnes) {
  feature f;
  std::vector<tuple*> made;
  for (int i = 0; i < 6; ++i) made.push_back(CreateTuple(f.pools, i, 0, 1));
  // Released one at a time, out of creation order: 3, 1, 4, then 0.
  for (int i : {3, 1, 4, 0}) f.pools.tuples.give_back(made[static_cast<std::size_t>(i)]);
  f.pools.recycle();
  EXPECT_EQ(CreateTuple(f.pools, 0, 0, 1), made[3]);
  // 1, 4 and 0 are still free when 5 and 2 are released and recycled.
  f.pools.tuples.give_back(made[5]);
  f.pools.tuples.give_back(made[2]);
  f.pools.recycle();
  f.pools.recycle();  // nothing retired: changes nothing
  for (int i : {5, 2, 1, 4, 0}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(CreateTuple(f.pools, 0, 0, 1), made[static_cast<std::size_t>(i)]);
  }
  // Then a new block.
  tuple* fresh = CreateTuple(f.pools, 0, 0, 1);
  for (tuple* t : made) EXPECT_NE(fresh, t);
}

}  // namespace
}  // namespace vesk

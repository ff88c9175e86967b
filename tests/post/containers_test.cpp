/*
 * Exercises three linked containers of alignment records: a doubly linked queue sorted by right2,
 * small tables of scored partners, and a balanced tree keyed by the diagonal right1 - right2,
 * whose entries each hold such a queue. The records live in local arrays and deques; the
 * containers only point at them, so their nodes are freed while the records stay readable. Helper
 * functions restate the structural rules and are run after updates, and warnings are captured from
 * stderr and compared word for word. The last test fills a feature's Q and T with the same records
 * and lets clear_tree empty both.
 */
#include "post/containers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/records.h"

namespace vesk {
namespace {

// Only the two right ends matter to these containers, and the rest is zeroed. Callers pick right2
// for the place in a list and the difference for the diagonal: make_ma(40, 38) sorts by 38 and
// belongs to diagonal 2.
MA make_ma(int right1, int right2) {
  MA ma{};
  ma.right1 = right1;
  ma.right2 = right2;
  return ma;
}

// Follows the next links alone, so a wrong prev or tail passes unnoticed here; links_agree covers
// that side.
std::vector<int> right2_order(const list_MA* head) {
  std::vector<int> out;
  for (const list_MA* n = head; n; n = n->next) out.push_back(n->ma->right2);
  return out;
}

// Every prev link must name the node before, and tail the last node: catches a stale prev
// or tail.
bool links_agree(const list_MA* head, const list_MA* tail) {
  const list_MA* before = nullptr;
  for (const list_MA* n = head; n; n = n->next) {
    if (n->prev != before) return false;
    before = n;
  }
  // After the loop `before` is the last node reached, or null if there was none, so an empty list
  // must also have a null tail.
  return before == tail;
}

// Relies on queue_pop_MA returning null once the list is empty. It frees the nodes only; the
// records belong to the calling test.
void free_list(list_MA*& head, list_MA*& tail) {
  while (list_MA* n = queue_pop_MA(head, tail)) free_list_MA(n);
}

// ---------------------------------------------------------------------------------------
// Queue

TEST(Queue, PushKeepsRight2OrderAndInsertionOrderAmongEquals) {
  // The right2 values 5, 3, 5, 4 must come out as 3, 4, 5, 5, with records[0] ahead of records[2]
  // because it was pushed first.
  MA records[] = {make_ma(0, 5), make_ma(0, 3), make_ma(0, 5), make_ma(0, 4)};
  list_MA* head = nullptr;
  list_MA* tail = nullptr;
  for (MA& r : records) {
    list_MA* node = queue_push_and_sort_MA(head, tail, &r);
    EXPECT_EQ(node->ma, &r);
    // A plain queue node comes without partner tables; tree_add has to attach them itself when it
    // pushes into an entry's list.
    EXPECT_EQ(node->customer, nullptr);
    EXPECT_EQ(node->producer, nullptr);
  }
  // Compares addresses rather than right2 values, since the two records with 5 would otherwise
  // look alike and a swap would go unseen.
  std::vector<const MA*> order;
  for (const list_MA* n = head; n; n = n->next) order.push_back(n->ma);
  EXPECT_EQ(order, (std::vector<const MA*>{&records[1], &records[3], &records[0], &records[2]}));
  EXPECT_TRUE(links_agree(head, tail));
  free_list(head, tail);
}

TEST(Queue, ExtractUnlinksAnyPosition) {
  // Positions 0 and 3 make the extraction move head or tail, while 1 and 2 only join two
  // neighbours. The list is rebuilt in each round so that one extraction cannot affect the next.
  for (int victim = 0; victim < 4; ++victim) {
    SCOPED_TRACE("extracting the record at position " + std::to_string(victim));
    MA records[] = {make_ma(0, 1), make_ma(0, 2), make_ma(0, 3), make_ma(0, 4)};
    list_MA* head = nullptr;
    list_MA* tail = nullptr;
    for (MA& r : records) queue_push_and_sort_MA(head, tail, &r);

    list_MA* node = queue_extract_MA(head, tail, &records[victim]);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ma, &records[victim]);
    std::vector<int> expected = {1, 2, 3, 4};
    expected.erase(expected.begin() + victim);
    EXPECT_EQ(right2_order(head), expected);
    EXPECT_TRUE(links_agree(head, tail));
    // The extracted node can no longer be reached from head, so free_list would miss it and it is
    // freed on its own.
    free_list_MA(node);
    free_list(head, tail);
  }
}

TEST(Queue, ExtractOfAMissingRecordWarnsAndLeavesTheList) {
  MA inside = make_ma(0, 1);
  MA outside = make_ma(0, 2);
  list_MA* head = nullptr;
  list_MA* tail = nullptr;
  queue_push_and_sort_MA(head, tail, &inside);
  // Capturing starts after the push, so the text compared below comes from the extraction alone.
  testing::internal::CaptureStderr();
  EXPECT_EQ(queue_extract_MA(head, tail, &outside), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "* Warning : \"queue_extract_MA() : missing MA in the queue\" \n");
  EXPECT_EQ(right2_order(head), std::vector<int>{1});
  free_list(head, tail);
}

TEST(Queue, PopTakesTheHeadUntilEmpty) {
  MA records[] = {make_ma(0, 7), make_ma(0, 2)};
  list_MA* head = nullptr;
  list_MA* tail = nullptr;
  EXPECT_EQ(queue_pop_MA(head, tail), nullptr);
  for (MA& r : records) queue_push_and_sort_MA(head, tail, &r);
  // The records went in as 7 then 2, but the push sorts them, so the head is the 2 and it leaves
  // first.
  for (const MA* expected : {&records[1], &records[0]}) {
    list_MA* node = queue_pop_MA(head, tail);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ma, expected);
    // After the second pop the list is empty, and this then checks that tail was reset along with
    // head.
    EXPECT_TRUE(links_agree(head, tail));
    free_list_MA(node);
  }
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(tail, nullptr);
}

// ---------------------------------------------------------------------------------------
// Partner tables

// An owner node and six partners, each with both tables, as T nodes have them.
struct table_bench {
  // Node i takes table 2 * i as customer and 2 * i + 1 as producer, so partner(2), which is node
  // 3, has tables 6 and 7. The nodes point into this same object: a copied bench would still refer
  // to the tables and records of the original.
  MA records[7]{};
  list_MA nodes[7]{};
  table_MA tables[14]{};
  table_bench() {
    for (int i = 0; i < 7; ++i) {
      nodes[i].ma = &records[i];
      nodes[i].customer = &tables[2 * i];
      nodes[i].producer = &tables[2 * i + 1];
    }
  }
  list_MA* owner() { return &nodes[0]; }
  // Node 0 is the owner, so partner numbers run from 0 to 5.
  list_MA* partner(int i) { return &nodes[i + 1]; }
};

// Copies just the first `count` slots, so comparing with an expected vector checks the count as
// well as the contents.
std::vector<int> scores_of(const table_MA& t) { return {t.score, t.score + t.count}; }
std::vector<const list_MA*> elems_of(const table_MA& t) { return {t.elem, t.elem + t.count}; }

// Fills the owner's customer table with scores 10, 20, 20, 5 (partners 0 to 3), each pair
// mirrored in the partner's producer table.
void fill_customers(table_bench& b) {
  // Partners 1 and 2 share the score 20 to show how ties are ordered, and partner 3 with 5 is the
  // weakest pair, the one a better newcomer pushes out.
  const int scores[] = {10, 20, 20, 5};
  for (int i = 0; i < 4; ++i) {
    // A fatal assertion needs a function returning void, and it leaves only this helper; the
    // calling test would go on.
    ASSERT_EQ(table_MA_insert(*b.owner()->customer, b.partner(i), scores[i], b.owner()), 1);
    ASSERT_EQ(table_MA_insert(*b.partner(i)->producer, b.owner(), scores[i], b.partner(i)), 1);
  }
}

TEST(PartnerTable, KeepsDecreasingScoresWithOlderPairsFirst) {
  table_bench b;
  fill_customers(b);
  // The table grows as 10, then 20 10, then 20 20 10, then 20 20 10 5. The second 20 goes behind
  // the first, which keeps partner 1 ahead of partner 2.
  const table_MA& t = *b.owner()->customer;
  EXPECT_EQ(scores_of(t), (std::vector<int>{20, 20, 10, 5}));
  EXPECT_EQ(elems_of(t),
            (std::vector<const list_MA*>{b.partner(1), b.partner(2), b.partner(0), b.partner(3)}));
}

// The table is full with four pairs and its weakest score is 5. A fifth pair of score 5 is refused
// with 0, while 6 is stored with 1 and takes the last slot, since it is still below 10.
TEST(PartnerTable, FifthPairIsRefusedUnlessItBeatsTheWeakest) {
  struct case_t {
    const char* name;
    int score;
    int stored;
    std::vector<int> scores;
    bool weakest_keeps_owner;
  };
  const case_t cases[] = {
      {"equal to the weakest", 5, 0, {20, 20, 10, 5}, true},
      {"above the weakest", 6, 1, {20, 20, 10, 6}, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    table_bench b;
    fill_customers(b);
    EXPECT_EQ(table_MA_insert(*b.owner()->customer, b.partner(4), c.score, b.owner()), c.stored);
    EXPECT_EQ(scores_of(*b.owner()->customer), c.scores);
    // Partner 3 holds the score 5. When its pair is evicted, its producer table must forget the
    // owner too, or one side would list a partner that no longer lists it.
    const table_MA& weakest_mirror = *b.partner(3)->producer;
    EXPECT_EQ(weakest_mirror.count, c.weakest_keeps_owner ? 1 : 0);
    if (c.stored) {
      EXPECT_EQ(b.owner()->customer->elem[3], b.partner(4));
    }
  }
}

TEST(PartnerTable, EvictionUpdatesTheMirrorOfTheOwnersSide) {
  enum side { customer_side, producer_side, foreign_table };
  struct case_t {
    const char* name;
    side which;
    // Both counts start at 1, and an eviction may lower only the one on the opposite side: leaving
    // the owner's customer table removes the owner from the evicted partner's producer table, and
    // the other way round.
    int customer_count_of_evicted;
    int producer_count_of_evicted;
    const char* err;
  };
  const case_t cases[] = {
      {"owner's customer table", customer_side, 1, 0, ""},
      {"owner's producer table", producer_side, 0, 1, ""},
      {"a table of nobody", foreign_table, 1, 1,
       "* Warning : \"table_MA_insert() : missing l in concurrent list\" \n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    table_bench b;
    // This table is neither the customer nor the producer table of the owner, so the insertion
    // cannot tell which mirror to edit. It warns and leaves both mirrors alone, yet still stores
    // the new pair.
    table_MA foreign{};
    table_MA& t = c.which == customer_side   ? *b.owner()->customer
                  : c.which == producer_side ? *b.owner()->producer
                                             : foreign;
    // Scores 40, 39, 38, 37 make partner 3 the weakest in all three cases.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(table_MA_insert(t, b.partner(i), 40 - i, b.owner()), 1);
    // The weakest partner names the owner in both of its tables, so the test sees which
    // one the eviction edits.
    table_MA_insert(*b.partner(3)->customer, b.owner(), 37, b.partner(3));
    table_MA_insert(*b.partner(3)->producer, b.owner(), 37, b.partner(3));

    testing::internal::CaptureStderr();
    // A score of 50 beats the whole table, so the newcomer takes slot 0, partners 0 to 2 move down
    // one slot and partner 3 falls out.
    EXPECT_EQ(table_MA_insert(t, b.partner(4), 50, b.owner()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(elems_of(t), (std::vector<const list_MA*>{b.partner(4), b.partner(0), b.partner(1),
                                                        b.partner(2)}));
    EXPECT_EQ(b.partner(3)->customer->count, c.customer_count_of_evicted);
    EXPECT_EQ(b.partner(3)->producer->count, c.producer_count_of_evicted);
  }
}

TEST(PartnerTable, DeleteShiftsPairsWithTheirScoresAndMakesRoom) {
  table_bench b;
  fill_customers(b);
  table_MA& t = *b.owner()->customer;
  table_MA_delete(t, b.partner(1));  // the first pair of score 20
  EXPECT_EQ(scores_of(t), (std::vector<int>{20, 10, 5}));
  EXPECT_EQ(elems_of(t), (std::vector<const list_MA*>{b.partner(2), b.partner(0), b.partner(3)}));
  // The vacated slot lies beyond `count`, where scores_of and elems_of do not look, so its reset
  // is checked directly.
  EXPECT_EQ(t.score[3], 0);
  EXPECT_EQ(t.elem[3], nullptr);

  // With a free slot nobody is evicted: 15 goes between 20 and 10, and 10 and 5 move down with
  // their partners.
  EXPECT_EQ(table_MA_insert(t, b.partner(4), 15, b.owner()), 1);
  EXPECT_EQ(scores_of(t), (std::vector<int>{20, 15, 10, 5}));
  EXPECT_EQ(elems_of(t),
            (std::vector<const list_MA*>{b.partner(2), b.partner(4), b.partner(0), b.partner(3)}));
}

TEST(PartnerTable, DeleteOfAMissingNodeWarnsAndDropsTheLastPair) {
  struct case_t {
    const char* name;
    int filled;
    std::vector<int> left;
  };
  // Partner 5 is never inserted. On the full table the last pair, score 5, goes instead; on the
  // empty one the count must stay at 0, because a negative count would give scores_of an invalid
  // range.
  const case_t cases[] = {{"full table", 4, {20, 20, 10}}, {"empty table", 0, {}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    table_bench b;
    if (c.filled) fill_customers(b);
    testing::internal::CaptureStderr();
    table_MA_delete(*b.owner()->customer, b.partner(5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "* Warning : \"table_MA_delete() element not found\" \n");
    EXPECT_EQ(scores_of(*b.owner()->customer), c.left);
  }
}

TEST(PartnerTable, SilentRemovalAndClear) {
  table_bench b;
  fill_customers(b);
  table_MA& t = *b.owner()->customer;
  testing::internal::CaptureStderr();
  // Unlike table_MA_delete, this call reports a missing node through its result, prints nothing
  // and keeps every pair. The next call then removes partner 0 with its score 10.
  EXPECT_FALSE(table_MA_remove(t, b.partner(5)));
  EXPECT_TRUE(table_MA_remove(t, b.partner(0)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(scores_of(t), (std::vector<int>{20, 20, 5}));

  table_MA_clear(t);
  EXPECT_EQ(t.count, 0);
  // Checks all four slots, although only three were in use, because clearing must leave no old
  // pointer behind.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.score[i], 0);
    EXPECT_EQ(t.elem[i], nullptr);
  }
}

// ---------------------------------------------------------------------------------------
// Diagonal tree

// Puts a record into T the way the sweep does, without the partner search.
list_MA* tree_add(diag_tree& T, MA* ma) {
  const int key = ma->right1 - ma->right2;
  // The neighbour has to be looked up before the insertion: an equal key is preferred, so
  // afterwards the search would return the new entry itself.
  diag_entry* nb = tree_nearest(T, key);
  diag_entry* e = tree_insert(T, key);
  // An empty list means tree_insert has just created the entry. new_data then fills it and uses
  // the neighbour to link it into the chain.
  if (!e->head) return new_data(e, nb, ma);
  list_MA* node = queue_push_and_sort_MA(e->head, e->tail, ma);
  // tree_problems expects both tables on every node in T, and a pushed node has none yet.
  node->customer = new_table_MA("l->customer", "\"main_regroup\"()");
  node->producer = new_table_MA("l->producer", "\"main_regroup\"()");
  return node;
}

// tree_q_delete only unlinks the node and hands it back, so freeing it falls to the caller.
void tree_remove(diag_tree& T, MA* ma) { free_list_MA(tree_q_delete(T, ma)); }

// Gives the entry with the smallest key, where the chain of next links begins, or null for an
// empty tree.
diag_entry* leftmost(diag_entry* e) {
  while (e && e->left) e = e->left;
  return e;
}

// Height of the subtree; records the first broken rule in `problem`.
int check_subtree(const diag_entry* e, std::vector<const diag_entry*>& in_order,
                  std::string& problem) {
  if (!e) return 0;
  const int hl = check_subtree(e->left, in_order, problem);
  // Appending between the two recursive calls lists the entries in search order, which
  // tree_problems later compares with the chain.
  in_order.push_back(e);
  const int hr = check_subtree(e->right, in_order, problem);
  // Balance is right height minus left height: an entry with a single right child has heights 0
  // and 1 and must store 1.
  if (problem.empty() && e->balance != hr - hl)
    problem = "entry " + std::to_string(e->diag) + " has balance " + std::to_string(e->balance) +
              " for heights " + std::to_string(hl) + "," + std::to_string(hr);
  // A stored balance can agree with the heights and still break the rule, for instance 2 for
  // heights 0 and 2, so the range is tested separately.
  if (problem.empty() && (hr - hl > 1 || hl - hr > 1))
    problem = "entry " + std::to_string(e->diag) + " is out of balance";
  if (problem.empty() && !e->head) problem = "entry " + std::to_string(e->diag) + " is empty";
  return 1 + std::max(hl, hr);
}

// Every rule of T: AVL shape, search order, entry chain, non-empty lists in right2 order,
// each node's record ending on its entry's diagonal. Empty when all hold.
std::string tree_problems(const diag_tree& T) {
  std::string problem;
  std::vector<const diag_entry*> in_order;
  check_subtree(T.root, in_order, problem);
  if (!problem.empty()) return problem;
  // Using >= also rejects two entries with the same key.
  for (std::size_t i = 1; i < in_order.size(); ++i)
    if (in_order[i - 1]->diag >= in_order[i]->diag) return "keys out of order";
  std::vector<const diag_entry*> chain;
  const diag_entry* before = nullptr;
  for (const diag_entry* e = leftmost(T.root); e; e = e->next) {
    if (e->prev != before) return "broken prev link at " + std::to_string(e->diag);
    chain.push_back(e);
    before = e;
    // Bounds the walk: one entry more than the tree holds is already a mismatch, such as a removed
    // entry still linked in the chain.
    if (chain.size() > in_order.size()) return "chain longer than the tree";
  }
  if (chain != in_order) return "chain differs from the tree order";
  for (const diag_entry* e : in_order) {
    if (!links_agree(e->head, e->tail)) return "broken list at " + std::to_string(e->diag);
    // Starts below every right2 the tests use, so the first node passes. Equal neighbours are
    // allowed, as the check below is strict.
    int last = -2147483647;
    for (const list_MA* n = e->head; n; n = n->next) {
      if (n->ma->right1 - n->ma->right2 != e->diag) return "record on the wrong entry";
      if (n->ma->right2 < last) return "list out of right2 order";
      if (!n->customer || !n->producer) return "node without tables";
      last = n->ma->right2;
    }
  }
  return "";
}

// Reads the keys through the next links, so the result shows the chain rather than the tree's own
// order.
std::vector<int> chain_keys(const diag_tree& T) {
  std::vector<int> keys;
  for (const diag_entry* e = leftmost(T.root); e; e = e->next) keys.push_back(e->diag);
  return keys;
}

TEST(DiagTree, NearestPrefersEqualThenBelowThenAbove) {
  diag_tree T{};
  EXPECT_EQ(tree_nearest(T, 3), nullptr);
  std::deque<MA> records = {make_ma(0, 4), make_ma(2, 0), make_ma(9, 0)};  // keys -4, 2, 9
  for (MA& r : records) tree_add(T, &r);
  struct case_t {
    int key;
    int expected;
  };
  // Key 5 gives 2, the largest key below it, and -10 gives -4 because nothing lies below. Key -1
  // is three away from both -4 and 2 and takes the lower one.
  for (const case_t& c : {case_t{2, 2}, case_t{5, 2}, case_t{-10, -4}, case_t{12, 9},
                          case_t{-4, -4}, case_t{-1, -4}}) {
    SCOPED_TRACE("key " + std::to_string(c.key));
    // T also stores the path of the last search, and tree_nearest must leave its length as it was.
    const int length_before = T.path_length;
    const diag_entry* e = tree_nearest(T, c.key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->diag, c.expected);
    EXPECT_EQ(T.path_length, length_before);
  }
  for (MA& r : records) tree_remove(T, &r);
  EXPECT_EQ(T.root, nullptr);
}

TEST(DiagTree, NewEntriesJoinTheChainBesideTheirNeighbour) {
  diag_tree T{};
  // Adding to the end of a deque does not move earlier elements, so the record pointers kept in T
  // stay valid; a growing vector could move them.
  std::deque<MA> records;
  // The order brings entries to both ends and into gaps: -4 finds no key below and goes before 2,
  // 9 goes after 2, 5 goes between them, -10 becomes the new start and 3 follows 2.
  for (int key : {2, -4, 9, 5, -10, 3}) {
    records.push_back(make_ma(key + 100, 100));
    tree_add(T, &records.back());
    EXPECT_EQ(tree_problems(T), "");
  }
  EXPECT_EQ(chain_keys(T), (std::vector<int>{-10, -4, 2, 3, 5, 9}));
  for (MA& r : records) tree_remove(T, &r);
}

TEST(DiagTree, RecordsOfOneDiagonalShareTheirEntryUntilTheLastLeaves) {
  diag_tree T{};
  std::deque<MA> records = {make_ma(100, 104), make_ma(2, 0), make_ma(20, 11), make_ma(50, 50),
                            make_ma(40, 38)};  // keys -4, 2, 9, 0, 2
  for (MA& r : records) tree_add(T, &r);
  diag_entry* entry2 = tree_search(T, 2);
  ASSERT_NE(entry2, nullptr);
  // The records (2, 0) and (40, 38) both lie on diagonal 2, so one entry lists them by right2.
  EXPECT_EQ(right2_order(entry2->head), (std::vector<int>{0, 38}));

  tree_remove(T, &records[1]);
  EXPECT_EQ(tree_search(T, 2), entry2);  // one record left: the entry stays where it is
  EXPECT_EQ(right2_order(entry2->head), std::vector<int>{38});

  tree_remove(T, &records[4]);
  // With its last record gone the entry must leave the tree and the chain alike, which makes 0 and
  // 9 direct neighbours in both directions.
  EXPECT_EQ(tree_search(T, 2), nullptr);
  EXPECT_EQ(chain_keys(T), (std::vector<int>{-4, 0, 9}));
  const diag_entry* zero = tree_search(T, 0);
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(zero->next, nullptr);
  EXPECT_EQ(zero->next->diag, 9);
  EXPECT_EQ(zero->next->prev, zero);
  EXPECT_EQ(tree_problems(T), "");
  for (MA* r : {&records[0], &records[2], &records[3]}) tree_remove(T, r);
  EXPECT_EQ(T.root, nullptr);
}

TEST(DiagTree, RemovingAnEntryWithTwoSubtreesMovesNoOtherEntry) {
  struct case_t {
    const char* name;
    int victim;
  };
  // Inserted in this order the seven keys form a perfect tree with 4 at the root.
  const int keys[] = {4, 2, 6, 1, 3, 5, 7};
  // The successor of 4 is 5, which sits below 6, while the successor of 2 is its own child 3. Both
  // removals must relink entries instead of copying one entry's contents into another, or the
  // saved addresses would no longer match.
  for (const case_t& c : {case_t{"the root, whose successor lies deeper", 4},
                          case_t{"an inner entry, whose successor is its right child", 2}}) {
    SCOPED_TRACE(c.name);
    diag_tree T{};
    std::deque<MA> records;
    std::map<int, diag_entry*> address;
    for (int key : keys) {
      records.push_back(make_ma(key, 0));
      tree_add(T, &records.back());
      address[key] = tree_search(T, key);
    }
    ASSERT_NE(address[c.victim]->left, nullptr);
    ASSERT_NE(address[c.victim]->right, nullptr);

    // The records were added in the order of `keys`, so a key's position there is also its
    // record's index: victim 2 is records[1].
    tree_remove(T, &records[std::find(std::begin(keys), std::end(keys), c.victim) - keys]);
    EXPECT_EQ(tree_problems(T), "");
    EXPECT_EQ(tree_search(T, c.victim), nullptr);
    for (const auto& [key, entry] : address) {
      if (key == c.victim) continue;
      EXPECT_EQ(tree_search(T, key), entry) << "entry " << key << " moved";
      EXPECT_EQ(entry->diag, key);
      EXPECT_EQ(entry->head->ma->right1, key);
    }
    std::vector<int> rest = {1, 2, 3, 4, 5, 6, 7};
    rest.erase(std::find(rest.begin(), rest.end(), c.victim));
    EXPECT_EQ(chain_keys(T), rest);
    // The victim's record has already left T, so the final cleanup skips it.
    for (MA& r : records)
      if (r.right1 != c.victim) tree_remove(T, &r);
  }
}

TEST(DiagTree, RemovingAnAbsentRecordWarns) {
  struct case_t {
    const char* name;
    MA query;
    const char* err;
  };
  const case_t cases[] = {
      {"no entry on its diagonal", make_ma(7, 0),
       "* Warning : \"tree_q_delete() searched element not found : data empty\" \n"},
      {"its diagonal holds other records", make_ma(3, 0),
       "* Warning : \"queue_extract_MA() : missing MA in the queue\" \n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    diag_tree T{};
    MA present = make_ma(3, 0);
    tree_add(T, &present);
    // In the second case the query has the same coordinates as `present` but is a different
    // object. Records are matched by address, so the entry on diagonal 3 is found and the record
    // in it is not.
    MA query = c.query;
    testing::internal::CaptureStderr();
    EXPECT_EQ(tree_q_delete(T, &query), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(chain_keys(T), std::vector<int>{3});
    tree_remove(T, &present);
  }
}

// Random insertions and removals against an ordered reference: shape, chain and addresses
// after every step, and tree_nearest against the reference's answer.
TEST(DiagTree, MatchesAnOrderedReferenceUnderRandomUpdates) {
  // Fixed seeds make a failing run repeatable with the same standard library, and the trace names
  // the seed.
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> key_of(-150, 150);
    diag_tree T{};
    // Records are added and never erased here, even after they leave T, so pointers in the tree
    // and in the reference stay valid.
    std::deque<MA> store;
    std::map<int, std::vector<MA*>> reference;  // key -> records on it
    // Remembers where each entry was when its key first appeared. A later record on the key must
    // find the same entry, however the tree has been rebalanced since.
    std::map<int, diag_entry*> address;
    for (int step = 0; step < 4000; ++step) {
      const int key = key_of(rng);
      auto it = reference.find(key);
      // Growing phase first, then mostly removals, so the tree both fills and drains.
      const bool remove = it != reference.end() && (rng() % 3 != 0 || step > 2500);
      // A key without records always gets one. A key with records loses one about two times in
      // three up to step 2500, and every time after that.
      if (remove) {
        std::vector<MA*>& on_key = it->second;
        const std::size_t pick = rng() % on_key.size();
        tree_remove(T, on_key[pick]);
        on_key.erase(on_key.begin() + static_cast<long>(pick));
        // The tree drops an entry with its last record, so the reference forgets the key and its
        // address; the next insertion on this key may get a different entry.
        if (on_key.empty()) {
          reference.erase(it);
          address.erase(key);
        }
      } else {
        // Only 50 different right2 values occur, so equal ones meet in a list now and then. Key
        // plus right2 is at least 850, which keeps right1 positive.
        const int right2 = 1000 + static_cast<int>(rng() % 50);
        store.push_back(make_ma(key + right2, right2));
        tree_add(T, &store.back());
        reference[key].push_back(&store.back());
        if (!address.count(key)) address[key] = tree_search(T, key);
      }
      const std::string problem = tree_problems(T);
      ASSERT_EQ(problem, "") << "after step " << step;
      // The chain must list the very entries created for the reference's keys, in order.
      const diag_entry* e = leftmost(T.root);
      // The map runs through its keys in ascending order, in step with the chain. If the chain
      // ends early, e is null and the first assertion stops the test before e is used.
      for (const auto& [k, records] : reference) {
        ASSERT_EQ(e, address[k]) << "entry " << k << " moved or lost at step " << step;
        std::size_t count = 0;
        for (const list_MA* n = e->head; n; n = n->next) ++count;
        ASSERT_EQ(count, records.size());
        e = e->next;
      }
      // Anything left here would be an entry whose key the reference does not have.
      ASSERT_EQ(e, nullptr);

      const int query = key_of(rng);
      const diag_entry* near = tree_nearest(T, query);
      if (reference.empty()) {
        EXPECT_EQ(near, nullptr);
      } else {
        // Finds the first key greater than the query, so the key before it is equal or the closest
        // below. With keys -4, 2 and 9, query 5 steps back from 9 to 2, while query -10 stops at
        // -4, the first key, and takes it.
        auto above = reference.upper_bound(query);
        const int expected = above == reference.begin() ? above->first : std::prev(above)->first;
        ASSERT_NE(near, nullptr);
        EXPECT_EQ(near->diag, expected) << "query " << query;
      }
    }
    // Drains T through the reference, which is not changed meanwhile, so the iteration stays
    // valid.
    for (auto& [k, records] : reference)
      for (MA* r : records) tree_remove(T, r);
    EXPECT_EQ(T.root, nullptr);
  }
}

// A hand-made degenerate tree deeper than any real one reaches the path limits.
TEST(DiagTreeDeathTest, PathLimitsEndTheRun) {
  struct case_t {
    const char* name;
    bool insert;
    const char* err;
  };
  const case_t cases[] = {
      {"search", false,
       "* Error : \"maximal avltree heigh exceeded, (try with -w 0 parameter)\" \n"},
      {"insertion", true,
       "* Error : \"maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n\" \n"},
  };
  // The entries hang from each other by right links alone, so key i lies i steps below the root.
  // Reaching 299 must exceed the path limit while reaching 200 must not, and inserting 1000 has to
  // walk past every entry.
  std::vector<diag_entry> line(300);
  for (std::size_t i = 0; i < line.size(); ++i) {
    line[i] = diag_entry{};
    line[i].diag = static_cast<int>(i);
    if (i + 1 < line.size()) line[i].right = &line[i + 1];
  }
  diag_tree T{};
  T.root = &line[0];
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement runs in a child process, so the exit does not end the test and T keeps its
    // state here. The string matcher asks for the exact message, where a plain pattern would give
    // the brackets a special meaning.
    EXPECT_EXIT(
        {
          if (c.insert)
            tree_insert(T, 1000);
          else
            tree_search(T, 299);
        },
        testing::ExitedWithCode(1), testing::Matcher<const std::string&>(std::string(c.err)));
  }
  // A search that stays within the limit records every step.
  EXPECT_EQ(tree_search(T, 200), &line[200]);
  // The path holds the entries passed on the way, without the one found: 200 steps, the last from
  // key 199 to the right, stored as direction 1.
  EXPECT_EQ(T.path_length, 200);
  EXPECT_EQ(T.path[199], &line[199]);
  EXPECT_EQ(T.path_dir[199], 1);
}

// ---------------------------------------------------------------------------------------
// clear_tree

TEST(ClearTree, EmptiesBothContainersAndWarnsForARecordMissingFromQ) {
  struct case_t {
    const char* name;
    bool drop_from_queue;
    const char* err;
  };
  const case_t cases[] = {
      {"every record in both", false, ""},
      {"one record missing from Q", true,
       "* Warning : \"queue_extract_MA() : missing MA in the queue\" \n"
       "* Warning : \"clear_tree() : missing prod_and_cust in Q \" \n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    feature f;
    // The diagonals are 0, 2 and 0, so T gets two entries and one of them holds two records.
    std::deque<MA> records = {make_ma(10, 10), make_ma(20, 18), make_ma(30, 30)};
    for (MA& r : records) {
      // Each record gets two separate nodes, one in Q and one in T, and clear_tree has to release
      // both.
      queue_push_and_sort_MA(f.Q.head, f.Q.tail, &r);
      tree_add(f.T, &r);
    }
    // Record 1 stays in T while its Q node is gone. Extracting it from Q then warns first, and
    // clear_tree adds its own warning and carries on with the rest.
    if (c.drop_from_queue) free_list_MA(queue_extract_MA(f.Q.head, f.Q.tail, &records[1]));
    testing::internal::CaptureStderr();
    clear_tree(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(f.T.root, nullptr);
    EXPECT_EQ(f.Q.head, nullptr);
    EXPECT_EQ(f.Q.tail, nullptr);
    // The record is still readable because clearing releases nodes and entries, not the records
    // they point to.
    EXPECT_EQ(records[2].right2, 30);
  }
}

}  // namespace
}  // namespace vesk

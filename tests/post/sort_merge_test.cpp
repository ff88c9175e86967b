/*
 * Checks how linked lists of MA records are put in order, from the integer key of a single record
 * up to the merge into the result list. The fixture owns the records, chains them through their
 * next pointers and shares one set of sort settings, so a test picks its sort code before it sorts
 * or merges. Sorting and merging relink the same records, so the tests build fresh lists for each
 * case and compare the ids read back along the result. Keys sort from high to low, and much of the
 * checking is about ties, chunk groups and negative keys.
 */
#include "post/sort_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/records.h"

namespace vesk {
namespace {

// Records live in a deque (stable addresses); `id` is kept in `left2` so that an order can be
// read back. Each test links the records it needs into lists.
struct record_fields {
  // The cases fill these fields by position: {10, 50, 0, 0, true} is id 10, score 50, chunk 0,
  // query chunk 0, reverse strand. Reordering them would change the meaning of the cases without a
  // compile error.
  int id;
  int score;
  int chunk = 0;
  int query_chunk = 0;
  bool reverse = false;
};

// GoogleTest builds a new fixture for each test, so records and the result list start empty. Cases
// looped over inside one test do share them.
class SortMergeTest : public ::testing::Test {
 protected:
  // Three first-file chunks of 1000 letters, four second-file chunks.
  void SetUp() override {
    // The context points into chunk_sizes1, which therefore has to live as long as order does. The
    // 4 is the number of second-file chunks, used in the combined chunk key.
    order.context = {chunk_sizes1.data(), 4};
    set_sort(70);
  }

  // The order of -s <code>, as the command line and the driver make it.
  void set_sort(int code) {
    // The tens digit picks the mode and its chunk key, the units digit the criterion: 70 gives
    // mode 7, key_score and key_chunk. Nothing checks the range here, so keep both digits within 0
    // to 8, the entries that TablesServeEachSortCode covers.
    order.mode = code / 10;
    order.criterion = gv_sort_criteria[code % 10];
    order.chunk_key = gv_chunk_keys[code / 10];
  }

  // One chunk loop step as the driver runs it: worker sort, strand merge, group sort when the
  // mode asks, merge into the result list.
  ma_range run_chunk(feature& forward, feature& reverse) {
    // A strand without alignments skips its sort; merge_strands accepts an empty list on one side.
    if (forward.ma_first) sort_worker_list(order, forward);
    if (reverse.ma_first) sort_worker_list(order, reverse);
    ma_range chunk_list = merge_strands(order, forward, reverse);
    // This works on the chunk runs left by the two steps before it. Each run is already sorted, so
    // its first record holds its best key, and moving whole runs by that key ranks the chunks by
    // their best alignment. 1 << 30 is the highest bit looked at.
    if (order.mode >= 5) chunk_list = radix_sort_MA(order, chunk_list.head, chunk_list.tail, 1 << 30, true);
    merge_into_result(chunk_list.head, chunk_list.tail);
    return {result_head, result_tail};
  }

  // Replaces both ends together without releasing anything; records from an earlier case stay in
  // the deque.
  void set_result(ma_range r) {
    result_head = r.head;
    result_tail = r.tail;
  }
  // The merge updates result_head and result_tail in place, which is how an empty result list
  // gains its first records.
  void merge_into_result(MA* head, MA* tail) { MergeSort_MALists(order, result_head, result_tail, head, tail); }
  ma_range result() const { return {result_head, result_tail}; }

  MA* make(const record_fields& s) {
    // Value initialisation leaves next null. list() does not write the next of its last record, so
    // this is what ends the list.
    MA m{};
    m.left2 = s.id;
    m.right2 = s.id + 10;
    m.score = s.score;
    m.chunk = s.chunk;
    m.query_chunk = s.query_chunk;
    m.reverse = s.reverse ? 1 : 0;
    records.push_back(m);
    return &records.back();
  }

  // Links the records in input order. Empty input gives two null ends, the form the merges expect
  // for an empty list.
  ma_range list(const std::vector<record_fields>& inputs) {
    MA* head = nullptr;
    MA* tail = nullptr;
    for (const record_fields& s : inputs) {
      MA* m = make(s);
      if (tail)
        tail->next = m;
      else
        head = m;
      tail = m;
    }
    return {head, tail};
  }

  // Ids in list order; also checks that `tail` is the last record and ends the list.
  static std::vector<int> ids(ma_range r) {
    std::vector<int> out;
    const MA* last = nullptr;
    for (const MA* m = r.head; m; m = m->next) {
      out.push_back(m->left2);
      last = m;
    }
    // For an empty list last is still null, so a stale tail is caught there too.
    EXPECT_EQ(last, r.tail);
    return out;
  }

  // Owns the records; lists and features hold plain pointers into it. Appending to a deque does
  // not move its elements, whereas a vector could reallocate and break the links.
  std::deque<MA> records;
  const std::vector<int> chunk_sizes1 = {1000, 1000, 1000};
  sort_settings order;
  MA* result_head = nullptr;
  MA* result_tail = nullptr;
};

// ---- Criterion keys ----

struct key_case {
  std::string name;
  MA record;
  sort_key_fn key;
  int expected;
};
// GoogleTest calls this to print a parameter, giving the case name instead of raw bytes.
void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

// Lets a case build its record inside the parameter list. Fields that the lambda does not set are
// zero, so a case names just what matters to its key. The lambdas must not capture, or they would
// not convert to a function pointer.
MA with(void (*fill)(MA&)) {
  MA m{};
  fill(m);
  return m;
}

// Takes the settings from SortMergeTest because some keys need the context: key_pos1 looks up a
// chunk size.
class CriterionKeys : public SortMergeTest, public ::testing::WithParamInterface<key_case> {};

TEST_P(CriterionKeys, GiveTheirKey) {
  const key_case& c = GetParam();
  EXPECT_EQ(c.key(c.record, order.context), c.expected);
}

// The closing lambda turns each case name into part of the test name, so names must be unique and
// use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    SortKeys, CriterionKeys,
    ::testing::Values(
        key_case{"score", with([](MA& m) { m.score = -17; }), key_score, -17},
        key_case{"entropy_2_5", with([](MA& m) { m.entropy = 2.5f; }), key_entropy, 2500},
        // The single-precision product of a value just below 3 stays below 3000.
        key_case{"entropy_just_below_3", with([](MA& m) { m.entropy = std::nextafter(3.0f, 0.0f); }), key_entropy,
                 2999},
        key_case{"mutual_info_negative", with([](MA& m) { m.mutual_info = -0.005f; }), key_mutual_info, -5},
        key_case{"entropy_times_score", with([](MA& m) {
                   // 101 * 2.5 is 252.5, and the key drops the fraction.
                   m.score = 101;
                   m.entropy = 2.5f;
                 }),
                 key_entropy_score, 252},
        // A product beyond the int range keeps its rank instead of wrapping.
        key_case{"entropy_times_huge_score", with([](MA& m) {
                   m.score = 2000000000;
                   m.entropy = 5.0f;
                 }),
                 key_entropy_score, 2147483647},
        key_case{"pos1_forward", with([](MA& m) {
                   // On the forward strand the key is the chunk size minus right1: 1000 - 100 =
                   // 900.
                   m.query_chunk = 1;
                   m.left1 = 40;
                   m.right1 = 100;
                 }),
                 key_pos1, 900},
        key_case{"pos1_reverse", with([](MA& m) {
                   // On the reverse strand the key is left1 itself, so both records get 900 by
                   // different routes.
                   m.query_chunk = 1;
                   m.reverse = 1;
                   m.left1 = 900;
                   m.right1 = 960;
                 }),
                 key_pos1, 900},
        key_case{"pos2", with([](MA& m) { m.left2 = 7; }), key_pos2, 2147483640},
        // 8 differences over 100 + 4 columns: 1000 - 8000 / 104.
        key_case{"identity_alignment", with([](MA& m) {
                   // The quotient is cut to 76 before the subtraction, giving 924; cutting after
                   // it would give 923.
                   m.left2 = 0;
                   m.right2 = 100;
                   m.transitions = 3;
                   m.transversions = 1;
                   m.gap_columns = 4;
                   m.gap_bases1 = 4;
                 }),
                 key_id_alignment, 924},
        key_case{"identity_seq1_reverse_span", with([](MA& m) {
                   // The span is 100 and there are 10 differences: 1000 - 10000 / 100 = 900.
                   m.left1 = 200;
                   m.right1 = 100;  // |right1 - left1| is taken
                   m.transitions = 5;
                   m.gap_bases1 = 5;
                 }),
                 key_id_seq1, 900},
        key_case{"identity_seq2", with([](MA& m) {
                   // 2 differences over 20 letters: 1000 - 2000 / 20 = 900.
                   m.left2 = 10;
                   m.right2 = 30;
                   m.transversions = 1;
                   m.gap_bases2 = 1;
                 }),
                 key_id_seq2, 900},
        // A genome-long alignment: 3 million mismatches times 1000 overflow 32 bits.
        key_case{"identity_long_alignment", with([](MA& m) {
                   // 3000000000 / 12000000 is 250, so the key is 750.
                   m.left2 = 0;
                   m.right2 = 12000000;
                   m.transitions = 3000000;
                 }),
                 key_id_seq2, 750},
        key_case{"identity_empty_length", with([](MA& m) { m.transitions = 0; }), key_id_alignment, 0},
        key_case{"chunk_of_both_files", with([](MA& m) {
                   // 14 is 3 * 4 + 2: the chunk times the count set in SetUp, plus the query
                   // chunk.
                   m.query_chunk = 2;
                   m.chunk = 3;
                 }),
                 key_both_chunks, 14}),
    [](const auto& info) { return info.param.name; });

TEST_F(SortMergeTest, TablesServeEachSortCode) {
  // The functions share one type, so swapped table entries would still compile and silently change
  // what a sort code means.
  const sort_key_fn criteria[9] = {key_score, key_entropy, key_mutual_info, key_entropy_score, key_pos1,
                                   key_pos2,  key_id_alignment, key_id_seq1, key_id_seq2};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(gv_sort_criteria[k], criteria[k]) << "criterion " << k;
  // Modes 0 to 3 have no chunk key, although the result merges of modes 2 and 3 still go by chunk
  // or query chunk.
  const sort_key_fn chunk_keys[9] = {nullptr, nullptr, nullptr, nullptr, key_query_chunk, key_chunk,
                                     key_query_chunk, key_chunk, key_both_chunks};
  for (int m = 0; m < 9; ++m) EXPECT_EQ(gv_chunk_keys[m], chunk_keys[m]) << "mode " << m;
}

// ---- Radix sort ----

TEST_F(SortMergeTest, RadixSortOfAnEmptyListIsEmpty) {
  ma_range r = radix_sort_MA(order, nullptr, nullptr, 1 << 30, false);
  EXPECT_EQ(r.head, nullptr);
  EXPECT_EQ(r.tail, nullptr);
}

// Plain version: a stable sort by bits 30..0, higher first (bit 31 is never looked at).
std::vector<int> plain_radix_order(const std::vector<record_fields>& inputs) {
  std::vector<record_fields> sorted = inputs;
  // Masking makes -1 tie with 2147483647, and the lowest int tie with 0, while -5 becomes
  // 2147483643 and sorts above 77.
  std::stable_sort(sorted.begin(), sorted.end(), [](const record_fields& a, const record_fields& b) {
    return (static_cast<unsigned>(a.score) & 0x7fffffffu) > (static_cast<unsigned>(b.score) & 0x7fffffffu);
  });
  std::vector<int> out;
  for (const record_fields& s : sorted) out.push_back(s.id);
  return out;
}

TEST_F(SortMergeTest, RadixSortMatchesAPlainStableSortOnRandomKeys) {
  set_sort(0);
  // The fixed seed gives the same lists on every run, so a failing trial can be repeated.
  std::mt19937 random(20240611);
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<record_fields> inputs;
    int n = 1 + static_cast<int>(random() % 60);
    // Few distinct keys, so that ties test stability; some negative, some large.
    std::vector<int> pool = {0, 1, 2, -5, -1, 1 << 30, (1 << 30) + 3, 2147483647, -2147483647 - 1, 77};
    // Ids rise along the list, so within a tie a stable sort must leave them rising.
    for (int i = 0; i < n; ++i) inputs.push_back({i, pool[random() % pool.size()]});
    ma_range r = list(inputs);
    EXPECT_EQ(ids(radix_sort_MA(order, r.head, r.tail, 1 << 30, false)), plain_radix_order(inputs));
  }
}

TEST_F(SortMergeTest, RadixSortMovesGroupsWholeByTheKeyOfTheirFirstRecord) {
  set_sort(70);  // key_chunk groups
  std::mt19937 random(7);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Groups with distinct chunks, inner order arbitrary (not sorted).
    int groups = 1 + static_cast<int>(random() % 8);
    std::vector<record_fields> inputs;
    std::vector<std::pair<int, std::vector<int>>> expected_groups;  // first key, ids
    int id = 0;
    for (int g = 0; g < groups; ++g) {
      int size = 1 + static_cast<int>(random() % 4);
      std::vector<int> members;
      int first_key = 0;
      for (int i = 0; i < size; ++i) {
        int score = static_cast<int>(random() % 5);
        // A later, higher score does not count: a group scoring 1, 4 goes behind one scoring 3, 0.
        if (i == 0) first_key = score;
        // Each group has its own chunk number, so neighbouring groups cannot fuse into one unit.
        inputs.push_back({id, score, g});
        members.push_back(id++);
      }
      expected_groups.push_back({first_key, members});
    }
    std::stable_sort(expected_groups.begin(), expected_groups.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> expected;
    for (const auto& g : expected_groups) expected.insert(expected.end(), g.second.begin(), g.second.end());
    ma_range r = list(inputs);
    EXPECT_EQ(ids(radix_sort_MA(order, r.head, r.tail, 1 << 30, true)), expected);
  }
}

TEST_F(SortMergeTest, SeparateGroupsOfOneKeyThatMeetAfterAPassMoveTogether) {
  set_sort(70);
  // Chunk 0 appears twice, apart: keys 2 and 3 around chunk 1's key 0. Bit 1 sends both
  // chunk-0 records to ONE, where they are neighbours and so one unit led by key 2: bit 0
  // no longer separates them, and the key-3 record stays behind the key-2 one.
  ma_range r = list({{0, 2, 0}, {1, 0, 1}, {2, 3, 0}});
  // Sorting by key alone would give 2, 0, 1. A caller that wants chunks ranked by their leading
  // key must therefore pass each chunk as one unbroken run.
  EXPECT_EQ(ids(radix_sort_MA(order, r.head, r.tail, 1 << 30, true)), (std::vector<int>{0, 2, 1}));
}

// ---- Worker sort ----

TEST_F(SortMergeTest, WorkerSortSortsTheWholeListOrEachChunkRun) {
  struct worker_case {
    const char* name;
    int sort_code;
    std::vector<int> expected;
  };
  // By score alone the order is 50, 40, 30, 20, 10. In mode 7 the runs are {0, 1}, {2, 3} and {4}:
  // each is sorted where it stands, and record 4 does not join the earlier chunk 2 run.
  const std::vector<record_fields> inputs = {{0, 10, 2}, {1, 30, 2}, {2, 20, 1}, {3, 50, 1}, {4, 40, 2}};
  for (const worker_case& c : {worker_case{"whole list", 0, {3, 4, 1, 2, 0}},
                               worker_case{"whole list in mode 1", 10, {3, 4, 1, 2, 0}},
                               worker_case{"each chunk run", 70, {1, 0, 3, 2, 4}}}) {
    SCOPED_TRACE(c.name);
    set_sort(c.sort_code);
    feature f;
    ma_range r = list(inputs);
    f.ma_first = r.head;
    f.ma_last = r.tail;
    sort_worker_list(order, f);
    EXPECT_EQ(ids({f.ma_first, f.ma_last}), c.expected);
  }
}

// ---- Strand merge ----

TEST_F(SortMergeTest, StrandMergeOrdersByKeyOrByChunkThenKeyAndPutsTheReverseRecordFirstOnTies) {
  struct strand_case {
    const char* name;
    int sort_code;
    std::vector<record_fields> forward, reverse;
    std::vector<int> expected;
  };
  // In the second case record 10 scores 60 but follows record 0 with 50, because chunk 0 comes
  // before chunk 1. In the first case the chunks differ too, but mode 0 ignores them.
  const std::vector<strand_case> cases = {
      {"by key, reverse first on equal scores", 0, {{0, 50, 1}, {1, 30, 0}}, {{10, 50, 0, 0, true}, {11, 20, 1, 0, true}},
       {10, 0, 1, 11}},
      {"by chunk, then key", 70, {{0, 50, 0}, {1, 30, 1}}, {{10, 60, 1, 0, true}, {11, 20, 1, 0, true}},
       {0, 10, 1, 11}},
      {"equal chunk and key", 20, {{0, 40, 1}}, {{10, 40, 1, 0, true}}, {10, 0}},
      {"forward list empty", 0, {}, {{10, 1, 0, 0, true}}, {10}},
      {"reverse list empty", 0, {{0, 1}}, {}, {0}},
  };
  for (const strand_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_sort(c.sort_code);
    feature forward, reverse;
    ma_range a = list(c.forward);
    ma_range b = list(c.reverse);
    forward.ma_first = a.head;
    forward.ma_last = a.tail;
    reverse.ma_first = b.head;
    reverse.ma_last = b.tail;
    ma_range merged = merge_strands(order, forward, reverse);
    EXPECT_EQ(ids(merged), c.expected);
    // The records now belong to the merged list, so neither feature may still point at them.
    EXPECT_EQ(forward.ma_first, nullptr);
    EXPECT_EQ(reverse.ma_first, nullptr);
  }
}

// ---- Merge into the result list ----

TEST_F(SortMergeTest, ResultMergeByChunkInterleavesAChunkListWithItsChunk) {
  set_sort(20);
  // The result list must already be in chunk order. Record 3 stays last despite its 70, since
  // chunk 5 follows chunk 3.
  ma_range g = list({{0, 90, 1}, {1, 50, 3}, {2, 30, 3}, {3, 70, 5}});
  set_result(g);
  ma_range n = list({{10, 60, 3}, {11, 30, 3}, {12, 10, 3}});
  merge_into_result(n.head, n.tail);
  // 60 beats 50; 30 against 30 keeps the older record first.
  EXPECT_EQ(ids(result()), (std::vector<int>{0, 10, 1, 2, 11, 12, 3}));
}

TEST_F(SortMergeTest, ResultMergeByKeyKeepsTheEarlierRecordFirstOnTies) {
  // Ties go the other way from the strand merge: here the record already in the list stays ahead
  // of the newcomer.
  set_sort(0);
  ma_range g = list({{0, 50}, {1, 20}});
  set_result(g);
  ma_range n = list({{10, 50}, {11, 30}, {12, 5}});
  merge_into_result(n.head, n.tail);
  EXPECT_EQ(ids(result()), (std::vector<int>{0, 10, 11, 1, 12}));
}

TEST_F(SortMergeTest, ResultMergeInsertsBlocksByQueryChunk) {
  struct block_case {
    const char* name;
    std::vector<record_fields> result, chunk_list;
    std::vector<int> expected;
  };
  // A chunk list goes in as one block, its inner order untouched: scores 1 and 7 stay that way
  // round. With an equal query chunk, the new block lands in front of the existing one.
  const std::vector<block_case> cases = {
      {"into an empty result list", {}, {{10, 1, 0, 1}}, {10}},
      {"after the tail", {{0, 5, 0, 0}, {1, 9, 0, 1}}, {{10, 1, 0, 2}, {11, 7, 0, 2}}, {0, 1, 10, 11}},
      {"in front", {{0, 5, 0, 3}}, {{10, 1, 0, 1}, {11, 7, 0, 1}}, {10, 11, 0}},
      {"in the middle", {{0, 5, 0, 0}, {1, 5, 0, 2}, {2, 5, 0, 4}}, {{10, 1, 0, 2}}, {0, 10, 1, 2}},
  };
  for (const block_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_sort(30);
    ma_range g = list(c.result);
    set_result(g);
    ma_range n = list(c.chunk_list);
    merge_into_result(n.head, n.tail);
    EXPECT_EQ(ids(result()), c.expected);
  }
}

TEST_F(SortMergeTest, ResultMergeWarnsAboutACorruptedChunkListAndStillInserts) {
  set_sort(70);
  ma_range g = list({{0, 5, 0, 0}, {1, 5, 0, 2}});
  set_result(g);
  ma_range n = list({{10, 1, 0, 1}, {11, 1, 0, 1}});
  // The caller names the first record as the tail although another follows it.
  ::testing::internal::CaptureStderr();
  // The named tail still has a successor, which is what triggers the warning. Its next is then
  // relinked to record 1, so record 11 drops out of the list.
  merge_into_result(n.head, n.head);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The printed message has real backslashes before its inner quotes, and the comparison includes
  // the space before the line end.
  EXPECT_EQ(err, "* Warning : \"MergeSort_MALists() : \\\"query chunk sorted\\\" list is corrupted\" \n");
  EXPECT_EQ(ids(result()), (std::vector<int>{0, 10, 1}));
}

TEST_F(SortMergeTest, MergingNothingLeavesTheResultList) {
  set_sort(70);
  ma_range g = list({{0, 5}});
  set_result(g);
  // The helper in ids() also confirms that the tail survives an empty merge.
  merge_into_result(nullptr, nullptr);
  EXPECT_EQ(ids(result()), (std::vector<int>{0}));
}

// ---- The stages together ----

TEST_F(SortMergeTest, DefaultSortListsSecondChunksByTheirBestScore) {
  set_sort(70);
  // Chunk 0 is A (80, 40, 30), chunk 1 is B (90); the worker meets them in scan order.
  feature forward, reverse;
  ma_range r = list({{0, 40, 0}, {1, 80, 0}, {2, 30, 0}, {3, 90, 1}});
  forward.ma_first = r.head;
  forward.ma_last = r.tail;
  // The worker sort gives 1, 0, 2, 3; the group sort then moves chunk 1 ahead because 90 beats 80.
  EXPECT_EQ(ids(run_chunk(forward, reverse)), (std::vector<int>{3, 1, 0, 2}));
}

TEST_F(SortMergeTest, NegativeKeySortsAboveZeroInTheRadixSortButBelowInTheMerges) {
  // Code 2 has no tens digit, so chunks play no part and the mutual information key alone decides.
  set_sort(2);  // mutual information, mode 0
  MA* negative = make({0, 0});
  MA* zero = make({1, 0});
  negative->mutual_info = -0.005f;  // key -5
  zero->mutual_info = 0.0f;
  zero->next = negative;
  // Key -5 has bit 30 set and its sign bit is ignored, so it ranks as a large positive number.
  ma_range sorted = radix_sort_MA(order, zero, negative, 1 << 30, false);
  EXPECT_EQ(ids(sorted), (std::vector<int>{0, 1}));

  // The sort left the two records linked; both links must be cut before each can serve as a list
  // of one.
  negative->next = zero->next = nullptr;
  feature forward, reverse;
  forward.ma_first = forward.ma_last = negative;
  reverse.ma_first = reverse.ma_last = zero;
  // The merge compares signed keys, so 0 comes before -5, the reverse of the radix order.
  EXPECT_EQ(ids(merge_strands(order, forward, reverse)), (std::vector<int>{1, 0}));
}

}  // namespace
}  // namespace vesk

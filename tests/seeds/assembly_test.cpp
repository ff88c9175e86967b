// Hit assembly: chains of tuples become alignments through joins, look-aheads, drops, splits
// and group closes; the emission with its extensions, threshold and entropy tests; the -O limit;
// overlap resolution; and the two flushes over a feature's list of chains.
//
// Sequences are built as a core (the similar region, at the same offset in both sequences)
// between flanks of A in the first sequence and C in the second: A against C is a
// transversion, so no extension ever gains anything in a flank and every alignment's span is
// decided by the core alone.
#include "seeds/assembly.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/nucleotide.h"
#include "core/records.h"
#include "extend/xdrop.h"
#include "stats/alignment_measures.h"
#include "seeds/search_settings.h"
#include "support/codes.h"
#include "support/shapes.h"
#include "support/scoring.h"

namespace vesk {
namespace {

using vesk_test::codes_of;

using vesk_test::random_acgt;

// A stretch of the core: 'R' random letters shared by both sequences, 'P' a shared stretch
// repeating a random unit of `period` letters, 'X' A in the first sequence against C in the
// second.
struct segment {
  char kind;
  int length;
  int period = 0;
};

void build_core(std::mt19937& rng, const std::vector<segment>& segments, std::string& core1,
                std::string& core2) {
  for (const segment& s : segments) {
    if (s.kind == 'X') {
      core1 += std::string(s.length, 'A');
      core2 += std::string(s.length, 'C');
      continue;
    }
    std::string unit = random_acgt(rng, s.kind == 'P' ? s.period : s.length);
    std::string part;
    while (static_cast<int>(part.size()) < s.length) part += unit;
    part.resize(s.length);
    core1 += part;
    core2 += part;
  }
}

// Tuples are given by their starts on the two cores and their length.
using vesk_test::tuple_shape;

struct ma_view {
  int left1, left2, right1, right2, score;
  bool operator==(const ma_view&) const = default;
};

std::ostream& operator<<(std::ostream& o, const ma_view& m) {
  return o << "[(" << m.left1 << "," << m.left2 << ")-(" << m.right1 << "," << m.right2 << ") score "
           << m.score << "]";
}

// Features live as long as the process, as in the program: their record pools keep every block
// they take, so a feature destroyed at the end of a test would lose them.
feature& lasting_feature() {
  static std::vector<feature*>* kept = new std::vector<feature*>;
  kept->push_back(new feature);
  return *kept->back();
}

struct assembly_fixture : ::testing::Test {
  vesk_test::test_matrix matrix;
  search_settings settings;

  feature& f = lasting_feature();
  std::vector<std::uint8_t> first, second;
  int core = 0;  // offset of the core in both sequences

  void SetUp() override {
    settings.scoring = {matrix.rows(), -16, -4, 2};
    settings.max_abs_cost = matrix.max_abs_cost();
    settings.xdrop = 25;
    settings.entropy_limit = 2.8;
    settings.max_output = 1000000;
    settings.rho = 40;
    settings.rho_delta = 43;

    initialise_aligment(4194304, f);
    CreateCountMA(f);
    f.threshold = 30;
    f.tl_first = CreateTupleList(f.pools);
    f.tl_last = f.tl_first;
  }

  void place(const std::string& core1, const std::string& core2, int left_flank, int right_flank) {
    first = codes_of(std::string(left_flank, 'A') + core1 + std::string(right_flank, 'A'));
    second = codes_of(std::string(left_flank, 'C') + core2 + std::string(right_flank, 'C'));
    core = left_flank;
    f.data = first.data();
    f.size = static_cast<int>(first.size());
    // As in a scan of two files: diagonals are shifted by the indexed length.
    f.diag_offset = f.size;
  }

  int first_size() const { return static_cast<int>(first.size()); }
  int second_size() const { return static_cast<int>(second.size()); }

  tuple* make_tuple(const tuple_shape& t) {
    const int end1 = core + t.start1 + t.size, end2 = core + t.start2 + t.size;
    return CreateTuple(f.pools, end2, f.diag_offset + end2 - end1, t.size);
  }

  // A chain appended to the feature's list, as the scan leaves it.
  tuple_list* add_chain(const std::vector<tuple_shape>& shapes) {
    tuple* head = nullptr;
    tuple* last = nullptr;
    for (const tuple_shape& shape : shapes) {
      tuple* t = make_tuple(shape);
      (last ? last->next : head) = t;
      last = t;
    }
    tuple_list* tl = create_scan_tuple_list(f.pools, head);
    f.tl_last->next = tl;
    f.tl_last = tl;
    return tl;
  }

  // An alignment of the core given relative to the core, as the MA stores it.
  ma_view on_core(int begin1, int begin2, int end1, int end2, int score) const {
    return {core + begin1, core + begin2, core + end1, core + end2, score};
  }

  // The score of an ungapped alignment of the core on its main diagonal.
  int ungapped(int begin, int end) const {
    return SegmentScore(settings.scoring, first.data(), core + begin, second.data(), core + begin,
                        end - begin);
  }

  std::vector<MA*> alignments() const {
    std::vector<MA*> all;
    for (MA* m = f.ma_first; m; m = m->next) all.push_back(m);
    return all;
  }

  std::vector<ma_view> views() const {
    std::vector<ma_view> v;
    for (MA* m : alignments()) v.push_back({m->left1, m->left2, m->right1, m->right2, m->score});
    return v;
  }

  int candidates() const {
    int n = 0;
    for (int c : f.MAcount) n += c;
    return n;
  }
};

// ---- The -O limit ----

TEST_F(assembly_fixture, CandidatesAreCountedByBitLength) {
  struct bucket_case {
    int score, bucket;
  };
  const bucket_case cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {63, 6},
                               {64, 7}, {127, 7}, {128, 8}, {INT_MAX, 31}};
  for (const bucket_case& c : cases) {
    SCOPED_TRACE("score " + std::to_string(c.score));
    f.MAcount.assign(32, 0);
    CheckOutputLimit(f, c.score, settings.max_output);
    std::vector<int> expected(32, 0);
    expected[c.bucket] = 1;
    EXPECT_EQ(f.MAcount, expected);
  }
}

TEST_F(assembly_fixture, TheEleventhCandidateOfAClassRaisesTheThresholdOnce) {
  settings.max_output = 10;
  f.threshold = 50;
  for (int i = 0; i < 10; ++i) CheckOutputLimit(f, 100, settings.max_output);
  EXPECT_TRUE(f.raised_thresholds.empty());
  EXPECT_EQ(f.threshold.load(), 50);

  CheckOutputLimit(f, 64, settings.max_output);
  EXPECT_EQ(f.raised_thresholds, std::vector<int>{127});
  EXPECT_EQ(f.threshold.load(), 127);

  // The threshold already covers the class: no second raise.
  CheckOutputLimit(f, 127, settings.max_output);
  EXPECT_EQ(f.raised_thresholds, std::vector<int>{127});
  EXPECT_EQ(f.threshold.load(), 127);
  EXPECT_EQ(f.MAcount[7], 12);
}

TEST_F(assembly_fixture, AHigherThresholdIsNeverLowered) {
  settings.max_output = 10;
  f.threshold = 200;
  for (int i = 0; i < 11; ++i) CheckOutputLimit(f, 100, settings.max_output);
  EXPECT_TRUE(f.raised_thresholds.empty());
  EXPECT_EQ(f.threshold.load(), 200);
}

// The raises of the two strands of a chunk, merged by value with the forward strand's first
// on equal values, one warning and one line each.
TEST(raised_thresholds, BothStrandsMergedByValueForwardFirst) {
  auto message = [](int t) {
    return "\n* Warning : \"-O limit reached => increasing score threshold\" \nthe score threshold is now = " +
           std::to_string(t) + "\n";
  };
  struct merge_case {
    const char* name;
    std::vector<int> forward, reverse, printed;
  };
  const merge_case cases[] = {
      {"none", {}, {}, {}},
      {"forward_only", {127, 255}, {}, {127, 255}},
      {"reverse_only", {}, {63}, {63}},
      {"equal_values_forward_first", {127, 255}, {127}, {127, 127, 255}},
      {"interleaved", {127, 511}, {255, 1023}, {127, 255, 511, 1023}},
  };
  for (const merge_case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    report_raised_thresholds(c.forward, c.reverse);
    std::string want;
    for (int t : c.printed) want += message(t);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want);
  }
}

// ---- RESOLVE_OVERLAPS ----

struct end_view {
  int end1, end2, size;
  bool operator==(const end_view&) const = default;
};

std::ostream& operator<<(std::ostream& o, const end_view& t) {
  return o << "(end1 " << t.end1 << ", end2 " << t.end2 << ", size " << t.size << ")";
}

// Tuples of a chain whose diagonals are shifted by this offset.
constexpr int overlap_offset = 100;
tuple make(end_view v) { return tuple{nullptr, v.end2, overlap_offset + v.end2 - v.end1, v.size}; }
end_view view(const tuple& t) { return end_view{overlap_offset + t.pos - t.diag, t.pos, t.size}; }

TEST(AssemblyResolveOverlaps, ShortensBothRunsByTheirOverlap) {
  constexpr int m = overlap_offset;
  struct overlap_case {
    const char* name;
    end_view a, b, a_after, b_after;
  };
  const overlap_case cases[] = {
      {"apart", {30, 30, 10}, {50, 50, 10}, {30, 30, 10}, {50, 50, 10}},
      {"touching", {30, 30, 10}, {40, 40, 10}, {30, 30, 10}, {40, 40, 10}},
      {"same_diagonal", {30, 30, 10}, {35, 35, 10}, {25, 25, 5}, {35, 35, 5}},
      // b starts 2 before a's end on the first sequence and 4 before on the second.
      {"larger_on_second", {30, 30, 10}, {38, 36, 10}, {26, 26, 6}, {38, 36, 6}},
      {"only_on_first", {30, 30, 10}, {37, 42, 10}, {27, 27, 7}, {37, 42, 7}},
      // a keeps its start and loses everything else.
      {"a_shorter_than_overlap", {30, 30, 4}, {36, 36, 20}, {26, 26, 0}, {36, 36, 6}},
      {"b_shorter_than_overlap", {30, 30, 20}, {29, 29, 3}, {26, 26, 16}, {29, 29, 0}},
  };
  for (const overlap_case& c : cases) {
    SCOPED_TRACE(c.name);
    tuple a = make(c.a), b = make(c.b);
    testing::internal::CaptureStderr();
    RESOLVE_OVERLAPS(a, b, m);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(view(a), c.a_after);
    EXPECT_EQ(view(b), c.b_after);
  }
}

// "%9d" by hand.
std::string field(int v) {
  std::string s = std::to_string(v);
  return std::string(9 - s.size(), ' ') + s;
}
std::string debug_line(int a, int b, int c, int d, int diag, int size) {
  return "\t tuple : [(" + field(a) + "," + field(b) + "),(" + field(c) + "," + field(d) +
         ")] \t diag : " + field(diag) + " \t size : " + field(size) + " \n";
}

TEST(AssemblyResolveOverlaps, RunsOutOfOrderAreReportedOnStandardErrorAndKept) {
  struct order_case {
    const char* name;
    end_view b;
    std::string b_line;
  };
  // a ends at 30 on both sequences after 10 letters: pos 30, diag 100. Values of a debug line:
  // pos - diag - size, pos - diag, pos - size, pos, diag, size.
  const order_case cases[] = {
      // b ends at 15 on the first sequence, before a starts there (20): diag 125.
      {"before_a_on_first", {15, 40, 5}, debug_line(-90, -85, 35, 40, 125, 5)},
      // b ends at 15 on the second sequence: diag 75.
      {"before_a_on_second", {40, 15, 5}, debug_line(-65, -60, 10, 15, 75, 5)},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    tuple a = make({30, 30, 10});
    tuple b = make(c.b);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RESOLVE_OVERLAPS(a, b, overlap_offset);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n" +
                       debug_line(-80, -70, 20, 30, 100, 10) + c.b_line);
    EXPECT_EQ(view(a), (end_view{30, 30, 10}));
    EXPECT_EQ(view(b), c.b);
  }
}

// ---- One chain ----

// The shapes of chain the walk must handle, with the alignments they must give.
struct chain_case {
  const char* name;
  std::vector<segment> segments;
  std::vector<tuple_shape> tuples;
  int threshold;
  struct expected_ma {
    int begin, end;                 // span on the core's main diagonal
    std::vector<tuple_shape> parts;  // its tuples
    int score = INT_MIN;            // INT_MIN: the ungapped score of the span
  };
  std::vector<expected_ma> mas;
  int candidates;  // emissions that reached the -O count
};
void PrintTo(const chain_case& c, std::ostream* os) { *os << c.name; }

class assembly_chain_test : public assembly_fixture, public ::testing::WithParamInterface<chain_case> {};

TEST_P(assembly_chain_test, GivesTheExpectedAlignments) {
  const chain_case& c = GetParam();
  std::mt19937 rng(5);
  std::string core1, core2;
  build_core(rng, c.segments, core1, core2);
  place(core1, core2, 50, 50);
  f.threshold = c.threshold;
  for (const chain_case::expected_ma& e : c.mas)
    ASSERT_GT(Entropy(first.data(), core + e.begin, e.end - e.begin, 3), settings.entropy_limit)
        << "the seed gives a low-complexity core";

  tuple_list* list = add_chain(c.tuples);
  EXPECT_EQ(TupleListToMA(settings, *list, first.data(), first_size(), second.data(), second_size(), f), 0);

  EXPECT_EQ(list->head, nullptr) << "every tuple ends in an alignment or is released";
  std::vector<ma_view> expected;
  for (const chain_case::expected_ma& e : c.mas)
    expected.push_back(on_core(e.begin, e.begin, e.end, e.end,
                               e.score == INT_MIN ? ungapped(e.begin, e.end) : e.score));
  EXPECT_EQ(views(), expected);
  EXPECT_EQ(f.align_detected, static_cast<std::int64_t>(c.mas.size()));
  EXPECT_EQ(candidates(), c.candidates);

  std::vector<MA*> all = alignments();
  for (std::size_t i = 0; i < all.size() && i < c.mas.size(); ++i) {
    SCOPED_TRACE("alignment " + std::to_string(i));
    // Tuples of an alignment carry diagonals relative to the chunks: end2 - end1.
    std::vector<tuple_shape> parts;
    for (tuple* t = all[i]->tuples; t; t = t->next)
      parts.push_back({t->pos - t->diag - t->size - core, t->pos - t->size - core, t->size});
    EXPECT_EQ(parts, c.mas[i].parts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Walk, assembly_chain_test,
    ::testing::Values(
        chain_case{"one_tuple_kept", {{'R', 30}}, {{0, 0, 30}}, 30, {{0, 30, {{0, 0, 30}}}}, 1},
        // Counted as a candidate, then released.
        chain_case{"one_tuple_below_threshold", {{'R', 30}}, {{0, 0, 30}}, 150, {}, 1},
        // Two runs on one diagonal separated by two transversions: bridged at -8, the pair
        // scores 192, more than either run.
        chain_case{"join_across_mismatches",
                   {{'R', 20}, {'X', 2}, {'R', 20}},
                   {{0, 0, 20}, {22, 22, 20}},
                   30,
                   {{0, 42, {{0, 0, 20}, {22, 22, 20}}}},
                   1},
        // Twenty transversions between a strong and a weak run cost more than the weak one
        // brings: the weak one is split off and stands alone.
        chain_case{"weak_next_split_off_and_kept",
                   {{'R', 40}, {'X', 20}, {'R', 12}},
                   {{0, 0, 40}, {60, 60, 12}},
                   30,
                   {{60, 72, {{60, 60, 12}}}, {0, 40, {{0, 0, 40}}}},
                   2},
        // Not above the threshold: released without an emission.
        chain_case{"weak_next_split_off_and_released",
                   {{'R', 40}, {'X', 20}, {'R', 12}},
                   {{0, 0, 40}, {60, 60, 12}},
                   60,
                   {{0, 40, {{0, 0, 40}}}},
                   1},
        // The weak run comes first: the group closes on it and the strong one starts anew.
        chain_case{"weak_group_closed_and_kept",
                   {{'R', 12}, {'X', 20}, {'R', 40}},
                   {{0, 0, 12}, {32, 32, 40}},
                   30,
                   {{0, 12, {{0, 0, 12}}}, {32, 72, {{32, 32, 40}}}},
                   2},
        chain_case{"weak_group_closed_and_released",
                   {{'R', 12}, {'X', 20}, {'R', 40}},
                   {{0, 0, 12}, {32, 32, 40}},
                   60,
                   {{32, 72, {{32, 32, 40}}}},
                   1},
        // next is a hit of the period-3 repeat three diagonals off; the run after it lies on
        // cur's diagonal, scores more, and is better bridged from cur directly: next goes.
        chain_case{"look_ahead_removes_next",
                   {{'R', 30}, {'P', 18, 3}, {'R', 42}},
                   {{0, 0, 30}, {30, 33, 12}, {50, 50, 40}},
                   30,
                   {{0, 90, {{0, 0, 30}, {50, 50, 40}}}},
                   1},
        // next is a 12-diagonal repeat hit that joins cur, but the run after it only pays from
        // the run before: the repeat hit is dropped.
        chain_case{"drop_cur",
                   {{'R', 30}, {'P', 32, 12}, {'R', 12}},
                   {{0, 0, 30}, {30, 42, 20}, {62, 62, 12}},
                   30,
                   {{0, 74, {{0, 0, 30}, {62, 62, 12}}}},
                   1},
        // The repeat hit does not pay from cur; the run after it does.
        chain_case{"drop_next",
                   {{'R', 30}, {'P', 24, 12}, {'R', 40}},
                   {{0, 0, 30}, {30, 42, 12}, {54, 54, 40}},
                   30,
                   {{0, 94, {{0, 0, 30}, {54, 54, 40}}}},
                   1},
        // As the look-ahead case, but the later run lies out of cur's reach (42 > 40): the
        // repeat hit joins. Bridges: -24 from cur to it, then 111 to the last run (a gap of
        // 3 and 27 matches), so the group scores 150 + (-24 + 60) + (111 + 200).
        chain_case{"look_ahead_stops_out_of_reach",
                   {{'R', 30}, {'P', 18, 3}, {'R', 64}},
                   {{0, 0, 30}, {30, 33, 12}, {72, 72, 40}},
                   30,
                   {{0, 112, {{0, 0, 30}, {30, 33, 12}, {72, 72, 40}}, 150 + 36 + 311}},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(assembly_fixture, OverlappingRunsAreShortenedBeforeTheyJoin) {
  struct overlap_case {
    const char* name;
    std::string inserted;  // letters the second core gains after position 30
    tuple_shape later;      // the run that overlaps the first one, [0, 30) on both cores
    int estimate;          // the bridge: the overlap estimate
    tuple_shape first_after, later_after;
  };
  const overlap_case cases[] = {
      // Shared positions 25 to 29: -5 x 5 (largest cost) - 16 (gap open).
      {"same_diagonal", "", {25, 25, 35}, -41, {0, 0, 25}, {30, 30, 30}},
      // Two diagonals up, overlapping by 5 and 3: -5 x 5 - 16 - 2 x 4.
      {"two_diagonals_apart", "GT", {25, 27, 35}, -49, {0, 0, 25}, {30, 32, 30}},
  };
  std::mt19937 rng(2);
  const std::string core1 = random_acgt(rng, 60);
  for (const overlap_case& c : cases) {
    SCOPED_TRACE(c.name);
    f.ma_first = f.ma_last = nullptr;
    place(core1, core1.substr(0, 30) + c.inserted + core1.substr(30), 50, 50);
    const alignment_scoring sc = settings.scoring;
    const int later_score = SegmentScore(sc, first.data(), core + c.later.start1, second.data(),
                                         core + c.later.start2, c.later.size);
    tuple_list* list = add_chain({{0, 0, 30}, c.later});
    TupleListToMA(settings, *list, first.data(), first_size(), second.data(), second_size(), f);

    const int end1 = c.later.start1 + c.later.size, end2 = c.later.start2 + c.later.size;
    ASSERT_EQ(views(), (std::vector<ma_view>{on_core(0, 0, end1, end2, 150 + later_score + c.estimate)}));
    std::vector<tuple_shape> parts;
    for (tuple* t = f.ma_first->tuples; t; t = t->next)
      parts.push_back({t->pos - t->diag - t->size - core, t->pos - t->size - core, t->size});
    EXPECT_EQ(parts, (std::vector<tuple_shape>{c.first_after, c.later_after}));
  }
}

// An alignment is kept only when its score is strictly above the threshold.
TEST_F(assembly_fixture, TheThresholdTestIsStrict) {
  std::mt19937 rng(3);
  std::string core1 = random_acgt(rng, 20);
  for (int threshold : {99, 100}) {
    SCOPED_TRACE("threshold " + std::to_string(threshold));
    f.ma_first = f.ma_last = nullptr;
    f.align_detected = 0;
    place(core1, core1, 50, 50);
    f.threshold = threshold;
    tuple_list* list = add_chain({{0, 0, 20}});
    TupleListToMA(settings, *list, first.data(), first_size(), second.data(), second_size(), f);
    EXPECT_EQ(f.align_detected, threshold == 99 ? 1 : 0);
    EXPECT_EQ(list->head, nullptr);
  }
}

// The extension finds the rest of the similarity whether the window is whole (greedy test,
// banded recomputation) or cut by a border of either sequence (banded only), and never
// leaves the chunks.
TEST_F(assembly_fixture, ExtensionsReachTheEndsOfTheSimilarityWithinTheChunks) {
  struct border_case {
    const char* name;
    int left_flank1, left_flank2, right_flank1, right_flank2;
  };
  const border_case cases[] = {{"whole_windows", 50, 50, 50, 50},
                               {"first_starts_near", 3, 50, 50, 50},
                               {"second_starts_near", 50, 3, 50, 50},
                               {"first_ends_near", 50, 50, 3, 50},
                               {"second_ends_near", 50, 50, 50, 3},
                               {"at_every_border", 0, 0, 0, 0}};
  std::mt19937 rng(4);
  const std::string core1 = random_acgt(rng, 42);
  // Outside each chunk, memory continues the other sequence's flank: an extension that reads
  // past a border gains there.
  const int outside = 20;
  const std::string outside1(outside, 'C'), outside2(outside, 'A');
  // With 6 letters of room on a side the greedy walk covers only 4 of them: 190, not 210.
  f.threshold = 200;
  for (const border_case& c : cases) {
    SCOPED_TRACE(c.name);
    f.ma_first = f.ma_last = nullptr;
    const std::string chunk1 = std::string(c.left_flank1, 'A') + core1 + std::string(c.right_flank1, 'A');
    const std::string chunk2 = std::string(c.left_flank2, 'C') + core1 + std::string(c.right_flank2, 'C');
    const std::vector<std::uint8_t> memory1 = codes_of(outside1 + chunk1 + outside1);
    const std::vector<std::uint8_t> memory2 = codes_of(outside2 + chunk2 + outside2);
    const std::uint8_t* seq1 = memory1.data() + outside;
    const std::uint8_t* seq2 = memory2.data() + outside;
    const int size1 = static_cast<int>(chunk1.size()), size2 = static_cast<int>(chunk2.size());
    f.data = seq1;
    f.size = size1;
    f.diag_offset = size1;
    // The tuple covers the middle 30 letters; 6 shared letters lie on either side of it.
    const int end1 = c.left_flank1 + 36, end2 = c.left_flank2 + 36;
    tuple_list* list = create_scan_tuple_list(f.pools, CreateTuple(f.pools, end2, size1 + end2 - end1, 30));
    TupleListToMA(settings, *list, seq1, size1, seq2, size2, f);
    EXPECT_EQ(views(), (std::vector<ma_view>{{c.left_flank1, c.left_flank2, c.left_flank1 + 42,
                                              c.left_flank2 + 42, 42 * 5}}));
  }
}

// A window that the greedy walk may test is stored with the banded extensions: with an indel
// on either side, the two routines charge the gap differently.
TEST_F(assembly_fixture, AcceptedCandidatesKeepTheBandedExtensions) {
  std::mt19937 rng(6);
  std::string left = random_acgt(rng, 10), near_left = random_acgt(rng, 5);
  std::string middle = random_acgt(rng, 30);
  std::string near_right = random_acgt(rng, 5), right = random_acgt(rng, 10);
  std::string core1 = left + near_left + middle + near_right + right;
  std::string core2 = left + "T" + near_left + middle + near_right + "G" + right;
  place(core1, core2, 50, 50);
  tuple_list* list = add_chain({{15, 16, 30}});
  TupleListToMA(settings, *list, first.data(), first_size(), second.data(), second_size(), f);

  const alignment_scoring sc = settings.scoring;
  const int L = settings.rho_delta;
  const int s1 = core + 15, s2 = core + 16, e1 = s1 + 30, e2 = s2 + 30;
  int banded_left = 0, left1 = s1, left2 = s2;
  ExtendLeftBanded(sc, first.data(), s1, L, second.data(), s2, L, settings.xdrop, banded_left, left1, left2,
                   f.buffer01.data());
  int banded_right = 0, right1 = e1, right2 = e2;
  ExtendRightBanded(sc, first.data(), e1, L, second.data(), e2, L, settings.xdrop, banded_right, right1,
                    right2, f.buffer01.data());
  int greedy_left = 0, gl1 = s1, gl2 = s2, greedy_right = 0, gr1 = e1, gr2 = e2;
  ExtendLeftGreedy(sc, first.data(), s1, L, second.data(), s2, L, settings.xdrop, greedy_left, gl1, gl2);
  ExtendRightGreedy(sc, first.data(), e1, L, second.data(), e2, L, settings.xdrop, greedy_right, gr1, gr2);
  ASSERT_NE(greedy_left + greedy_right, banded_left + banded_right)
      << "the layout does not tell the two routines apart";

  const int run = SegmentScore(sc, first.data(), s1, second.data(), s2, 30);
  EXPECT_EQ(views(), (std::vector<ma_view>{{left1, left2, right1, right2, run + banded_left + banded_right}}));
  // The -O count saw the greedy total, the score of the test.
  const int tested = run + greedy_left + greedy_right;
  EXPECT_EQ(f.MAcount[std::bit_width(static_cast<unsigned>(tested))], 1);
}

// Both stretches must pass the entropy limit, strictly.
TEST_F(assembly_fixture, TheEntropyTestIsStrictAndCoversBothSequences) {
  std::mt19937 rng(8);
  std::string high = random_acgt(rng, 40);
  std::string low = high;
  for (int i : {3, 9, 15, 21, 27, 33}) low[i] = 'A';
  std::vector<std::uint8_t> high_codes = codes_of(high), low_codes = codes_of(low);
  double e_high = Entropy(high_codes.data(), 0, 40, 3), e_low = Entropy(low_codes.data(), 0, 40, 3);
  if (e_low > e_high) {
    std::swap(high, low);
    std::swap(e_high, e_low);
  }
  ASSERT_LT(e_low, e_high);

  struct entropy_case {
    const char* name;
    std::string core1, core2;
    double limit;
    bool kept;
  };
  const entropy_case cases[] = {
      {"both_above", high, low, e_low - 0.01, true},
      {"first_at_limit", low, high, e_low, false},
      // Caught only if the second stretch is tested at all.
      {"second_at_limit", high, low, e_low, false},
      // One repeated trinucleotide has entropy 0: still rejected with a limit of 0.
      {"repeated_AAA_with_limit_0", std::string(40, 'A'), std::string(40, 'A'), 0.0, false},
      {"three_trinucleotides_with_limit_0", "ACGACGACGACGACGACGACGACGACGACGACGACGACGA",
       "ACGACGACGACGACGACGACGACGACGACGACGACGACGA", 0.0, true},
  };
  for (const entropy_case& c : cases) {
    SCOPED_TRACE(c.name);
    f.ma_first = f.ma_last = nullptr;
    f.align_detected = 0;
    settings.entropy_limit = c.limit;
    place(c.core1, c.core2, 50, 50);
    tuple_list* list = add_chain({{0, 0, 40}});
    TupleListToMA(settings, *list, first.data(), first_size(), second.data(), second_size(), f);
    EXPECT_EQ(f.align_detected, c.kept ? 1 : 0);
    EXPECT_EQ(list->head, nullptr);
  }
}

// ---- The flushes ----

// Cores of 20 shared letters separated by 30 transversions, too many for a bridge to pay.
struct cores_fixture : assembly_fixture {
  static constexpr int core_length = 20, spacing = 50;

  void place_cores(int count) {
    std::mt19937 rng(9);
    std::vector<segment> segments;
    for (int i = 0; i < count; ++i) {
      segments.push_back({'R', core_length});
      segments.push_back({'X', spacing - core_length});
    }
    std::string core1, core2;
    build_core(rng, segments, core1, core2);
    place(core1, core2, 50, 50);
  }
  static tuple_shape on(int k, int size = core_length) { return {k * spacing, k * spacing, size}; }
  ma_view alignment_of(int k) const {
    return on_core(k * spacing, k * spacing, k * spacing + core_length, k * spacing + core_length,
                   ungapped(k * spacing, k * spacing + core_length));
  }
};

TEST_F(cores_fixture, FlushTupleListsAssemblesEveryChainInOrder) {
  place_cores(4);
  tuple_list* anchor = f.tl_first;
  add_chain({on(2)});
  add_chain({on(0), on(1)});  // one chain, but the bridge does not pay: two alignments
  add_chain({on(3)});
  FlushTupleLists(settings, first.data(), first_size(), second.data(), second_size(), f);

  EXPECT_EQ(f.tl_first, anchor);
  EXPECT_EQ(f.tl_first->next, nullptr);
  EXPECT_EQ(f.tl_last, anchor);
  EXPECT_EQ(f.align_tested, 3);
  EXPECT_EQ(views(), (std::vector<ma_view>{alignment_of(2), alignment_of(0), alignment_of(1), alignment_of(3)}));
}

TEST_F(cores_fixture, TheOutputLimitRaisesTheThresholdForLaterCandidates) {
  place_cores(12);
  settings.max_output = 10;
  f.threshold = 50;
  for (int k = 0; k < 12; ++k) add_chain({on(k)});
  FlushTupleLists(settings, first.data(), first_size(), second.data(), second_size(), f);
  EXPECT_EQ(f.raised_thresholds, std::vector<int>{127});
  EXPECT_EQ(f.threshold.load(), 127);
  // Every core scores 100: the first ten pass, the eleventh raises the limit over itself.
  std::vector<ma_view> expected;
  for (int k = 0; k < 10; ++k) expected.push_back(alignment_of(k));
  EXPECT_EQ(views(), expected);
  EXPECT_EQ(f.MAcount[7], 12);
}

// The inner thread's pass over the chains before the captured last one.
struct closed_case {
  const char* name;
  // One letter per list after the anchor: 'C' closed, 'b' closed by one position, 'B' open by
  // zero positions (its end is the limit itself), 'O' open, 'L' a closed tuple followed by an
  // open one, 'E' a list without tuples.
  std::string lists;
  int last;  // index of the captured last list; -1 for the anchor
  std::string assembled;  // 'a' assembled and removed, 'k' kept
};
void PrintTo(const closed_case& c, std::ostream* os) { *os << c.name; }

class assembly_closed_test : public cores_fixture, public ::testing::WithParamInterface<closed_case> {};

TEST_P(assembly_closed_test, AssemblesOnlyClosedChainsBeforeTheCapturedLast) {
  const closed_case& c = GetParam();
  // Cores 0 to 9 for closed chains, 10 at the limit, 11 beyond it.
  place_cores(12);
  const int limit_end = core + 10 * spacing + core_length;  // end of core 10
  const int scan_pos = limit_end + settings.rho_delta;

  std::vector<tuple_list*> lists;
  std::vector<int> closed_core;
  int next_closed = 0;
  for (char kind : c.lists) {
    int k = -1;
    switch (kind) {
      case 'C': lists.push_back(add_chain({on(k = next_closed++)})); break;
      case 'b': lists.push_back(add_chain({on(k = 10, core_length - 1)})); break;
      case 'B': lists.push_back(add_chain({on(10)})); break;
      case 'O': lists.push_back(add_chain({on(11)})); break;
      case 'L': lists.push_back(add_chain({on(k = next_closed++), on(11)})); break;
      case 'E': lists.push_back(add_chain({})); break;
    }
    closed_core.push_back(k);
  }
  std::vector<tuple*> heads;
  for (tuple_list* tl : lists) heads.push_back(tl->head);
  tuple_list* scan_last = f.tl_last;

  closed_flush_task task{&settings,           &f,           scan_pos,      c.last < 0 ? f.tl_first : lists[c.last],
                         first.data(), first_size(), second.data(), second_size()};
  FlushClosedTupleLists(task);

  EXPECT_EQ(f.tl_last, scan_last);
  std::vector<tuple_list*> kept;
  for (tuple_list* tl = f.tl_first->next; tl; tl = tl->next) kept.push_back(tl);
  std::vector<tuple_list*> expected_kept;
  std::vector<ma_view> expected_mas;
  int expected_tested = 0;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (c.assembled[i] == 'k') {
      expected_kept.push_back(lists[i]);
      EXPECT_EQ(lists[i]->head, heads[i]) << "list " << i << " was changed";
      continue;
    }
    ++expected_tested;
    // A 'b' tuple stops one letter short of its core's end; the extension adds that letter.
    expected_mas.push_back(alignment_of(closed_core[i]));
  }
  EXPECT_EQ(kept, expected_kept);
  EXPECT_EQ(f.align_tested, expected_tested);
  EXPECT_EQ(views(), expected_mas);
}

INSTANTIATE_TEST_SUITE_P(
    Pass, assembly_closed_test,
    ::testing::Values(closed_case{"closed_before_the_last", "CCCC", 2, "aakk"},
                      closed_case{"nothing_before_the_anchor", "CC", -1, "kk"},
                      closed_case{"open_lists_skipped", "COCOC", 4, "akakk"},
                      closed_case{"four_open_lists_skipped", "OOOOCC", 5, "kkkkak"},
                      closed_case{"the_fifth_open_list_ends_the_pass", "OOOOOCC", 6, "kkkkkkk"},
                      closed_case{"lists_without_tuples_are_not_counted", "OOOOECC", 6, "kkkkkak"},
                      closed_case{"one_open_tuple_keeps_its_chain", "LCC", 2, "kak"},
                      closed_case{"the_limit_itself_is_open", "BC", 1, "kk"},
                      closed_case{"one_position_before_the_limit_is_closed", "bC", 1, "ak"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk

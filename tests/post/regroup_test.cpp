#include "post/regroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/feature.h"
#include "post/containers.h"
#include "core/records.h"
#include "support/shapes.h"

namespace vesk {
namespace {

using vesk_test::record_shape;
using vesk_test::stored_tuple;

// A feature's pools keep their blocks until the process ends, as the program's own features
// do; test features therefore stay reachable instead of being destroyed.
feature& new_feature() {
  static auto* features = new std::vector<std::unique_ptr<feature>>;
  features->push_back(std::make_unique<feature>());
  return *features->back();
}

MA* add_record(feature& f, const record_shape& r) {
  MA* ma = f.pools.alignments.take("ma", "CreateMA()");
  *ma = MA{};
  ma->left1 = r.left1;
  ma->left2 = r.left2;
  ma->right1 = r.right1;
  ma->right2 = r.right2;
  ma->score = r.score;
  ma->chunk = r.chunk;
  tuple** link = &ma->tuples;
  for (const stored_tuple& t : r.tuples) {
    *link = CreateTuple(f.pools, t.pos, t.diag, t.size);
    link = &(*link)->next;
  }
  if (f.ma_first)
    f.ma_last->next = ma;
  else
    f.ma_first = ma;
  f.ma_last = ma;
  return ma;
}

feature& feature_with(const std::vector<record_shape>& records) {
  feature& f = new_feature();
  for (const record_shape& r : records) add_record(f, r);
  return f;
}

record_shape view(const MA& ma) {
  record_shape r{ma.left1, ma.left2, ma.right1, ma.right2, ma.score, {}, ma.chunk};
  for (const tuple* t = ma.tuples; t; t = t->next) r.tuples.push_back({t->pos, t->diag, t->size});
  return r;
}

std::vector<record_shape> list_of(const feature& f) {
  std::vector<record_shape> out;
  for (const MA* ma = f.ma_first; ma; ma = ma->next) out.push_back(view(*ma));
  return out;
}

std::vector<list_MA*> entry_nodes(const diag_entry* e) {
  std::vector<list_MA*> out;
  for (list_MA* n = e->head; n; n = n->next) out.push_back(n);
  return out;
}

void collect_entries(const diag_entry* e, std::vector<const diag_entry*>& out) {
  if (!e) return;
  collect_entries(e->left, out);
  out.push_back(e);
  collect_entries(e->right, out);
}

int occurrences(const table_MA& t, const list_MA* node) {
  return static_cast<int>(std::count(t.elem, t.elem + t.count, node));
}

// The rules the sweep keeps between its steps: every live record has one node in Q and one
// in T, whose chain summary (when known) matches the chain; the partner tables name live T nodes
// only, in order of decreasing score, and mirror each other (B is in A's customer table as often as
// A is in B's producer table). Reads no node before knowing it is live, so a dangling pointer is
// reported, not followed. Empty when all hold.
std::string sweep_problems(const feature& f) {
  std::vector<const diag_entry*> entries;
  collect_entries(f.T.root, entries);
  std::set<const list_MA*> live;
  std::map<const MA*, int> in_tree, in_queue;
  for (const diag_entry* e : entries)
    for (list_MA* n : entry_nodes(e)) {
      live.insert(n);
      ++in_tree[n->ma];
      if (n->ma->right1 - n->ma->right2 != e->diag) return "a record on the wrong diagonal";
      if (!n->customer || !n->producer) return "a T node without tables";
      if (n->tail_tuple) {
        const tuple* t = n->ma->tuples;
        int max1 = t->pos - t->diag, max2 = t->pos;
        for (; t->next; t = t->next) {
          max1 = std::max(max1, t->next->pos - t->next->diag);
          max2 = std::max(max2, t->next->pos);
        }
        if (t != n->tail_tuple || max1 != n->max_end1 || max2 != n->max_end2)
          return "a stale chain summary";
      }
    }
  int last = -2147483647;
  for (const list_MA* n = f.Q.head; n; n = n->next) {
    ++in_queue[n->ma];
    if (n->ma->right2 < last) return "Q out of right2 order";
    last = n->ma->right2;
    if (n->customer || n->producer) return "a Q node with tables";
  }
  if (in_tree != in_queue) return "Q and T hold different records";
  for (const auto& [ma, count] : in_tree)
    if (count != 1) return "a record with several nodes";
  for (const list_MA* a : live) {
    for (const table_MA* t : {a->customer, a->producer}) {
      if (t->count < 0 || t->count > 4) return "a table count out of range";
      for (int i = 0; i < t->count; ++i) {
        if (!live.count(t->elem[i])) return "a table names a node that left the sweep";
        if (i > 0 && t->score[i] > t->score[i - 1]) return "a table out of score order";
      }
    }
    for (int i = 0; i < a->customer->count; ++i) {
      const list_MA* b = a->customer->elem[i];
      if (occurrences(*a->customer, b) != occurrences(*b->producer, a))
        return "a customer pair without its producer mirror";
    }
    for (int i = 0; i < a->producer->count; ++i) {
      const list_MA* b = a->producer->elem[i];
      if (occurrences(*a->producer, b) != occurrences(*b->customer, a))
        return "a producer pair without its customer mirror";
    }
  }
  return "";
}

list_MA* tree_node_of(const feature& f, const MA* ma) {
  std::vector<const diag_entry*> entries;
  collect_entries(f.T.root, entries);
  for (const diag_entry* e : entries)
    for (list_MA* n : entry_nodes(e))
      if (n->ma == ma) return n;
  return nullptr;
}

// Captures standard error until take(); a failed ASSERT ends the capture on the way out.
class stderr_capture {
 public:
  stderr_capture() { testing::internal::CaptureStderr(); }
  stderr_capture(const stderr_capture&) = delete;
  stderr_capture& operator=(const stderr_capture&) = delete;
  ~stderr_capture() {
    if (!taken_) testing::internal::GetCapturedStderr();
  }
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

class Regroup : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.window_min = 64;
    settings.window_max = 65536;
    settings.window_coef = 16.0;
    settings.gap_open = -16;
    settings.gap_extend = -4;
    settings.max_abs_cost = 5;
    settings.delta = 5;
    settings.second_size = 100000;
  }

  // regroup() with standard error captured; returns what was written there.
  std::string regroup_quietly(feature& f) const {
    stderr_capture err;
    regroup(settings, f);
    return err.take();
  }

  regroup_settings settings;
};

// The joinable pair: p covers 0 to 100 on both sequences, n 102 to 142.
const record_shape pair_p = {0, 0, 100, 100, 50, {{100, 0, 100}}};
const record_shape pair_n = {102, 102, 142, 142, 40, {{142, 0, 40}}};
const record_shape pair_joined = {0, 0, 142, 142, 64, {{100, 0, 100}, {142, 0, 40}}};

TEST_F(Regroup, LinkScoreChargesTheGapTheShiftAndOverlapsAlike) {
  struct case_t {
    const char* name;
    record_shape m;
    int expected;
  };
  const case_t cases[] = {
      {"gap of 2", pair_n, 50 + 40 - 16 - 10},
      {"gap of 10", {110, 110, 150, 150, 40, {}}, 50 + 40 - 16 - 50},
      {"overlap of 2", {98, 98, 142, 142, 40, {}}, 50 + 40 - 16 - 10},
      {"the smaller distance counts", {110, 102, 150, 142, 40, {}}, 50 + 40 - 16 - 4 * 8 - 10},
      {"overlap on one sequence", {97, 104, 142, 149, 40, {}}, 50 + 40 - 16 - 4 * 7 - 15},
  };
  MA p{};
  p.left1 = pair_p.left1;
  p.left2 = pair_p.left2;
  p.right1 = pair_p.right1;
  p.right2 = pair_p.right2;
  p.score = pair_p.score;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    MA m{};
    m.left1 = c.m.left1;
    m.left2 = c.m.left2;
    m.right1 = c.m.right1;
    m.right2 = c.m.right2;
    m.score = c.m.score;
    EXPECT_EQ(link_score(settings, p, m), c.expected);
  }
}

// The worked pair under every window setting: no pass at all leaves the list and the
// counters alone; otherwise the first pass joins (4 link tests, 2 records swept) and every
// later pass sweeps the joined record alone.
TEST_F(Regroup, WindowSettingsDecideHowManyPassesRun) {
  struct case_t {
    const char* name;
    double coef;
    int min, max;
    int passes;
  };
  const case_t cases[] = {
      {"-w 0", 0.0, 64, 65536, 0},
      {"-w 0.5", 0.5, 64, 65536, 0},
      {"-w 1", 1.0, 64, 65536, 0},
      {"defaults: 64, 1025, 16401", 16.0, 64, 65536, 3},
      {"-w 1.5: 64, 97, 146 ... 64678", 1.5, 64, 65536, 18},
      {"-W 64,64", 16.0, 64, 64, 1},
      {"-W 100,50", 16.0, 100, 50, 0},
      {"-W 0,0", 16.0, 0, 0, 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    settings.window_coef = c.coef;
    settings.window_min = c.min;
    settings.window_max = c.max;
    feature& f = feature_with({pair_p, pair_n});
    EXPECT_EQ(regroup_quietly(f), "");
    if (c.passes == 0) {
      EXPECT_EQ(list_of(f), (std::vector<record_shape>{pair_p, pair_n}));
      EXPECT_EQ(f.grouping_tests, 0);
      EXPECT_EQ(f.align_postpros, 0);
      EXPECT_EQ(f.align_linked, 0);
    } else {
      EXPECT_EQ(list_of(f), std::vector<record_shape>{pair_joined});
      EXPECT_EQ(f.grouping_tests, 4 + (c.passes - 1));
      EXPECT_EQ(f.align_postpros, 2 + (c.passes - 1));
      EXPECT_EQ(f.align_linked, 1);
    }
    EXPECT_EQ(f.ma_last->next, nullptr);
  }
}

// p is retired when a later record starts more than the window past p's end (q starts 146
// after it), before its partner n comes; only a window of at least 146 keeps p for n.
TEST_F(Regroup, ARecordLeavesTheSweepOnceTheWindowHasPassedIt) {
  const record_shape q = {5000, 246, 5040, 286, 40, {{286, 286 - 5040, 40}}};
  struct case_t {
    const char* name;
    int max;
    bool joined;
  };
  const case_t cases[] = {{"windows 64, 97", 145, false}, {"windows 64, 97, 146", 146, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    settings.window_coef = 1.5;
    settings.window_max = c.max;
    feature& f = feature_with({pair_p, q, pair_n});
    EXPECT_EQ(regroup_quietly(f), "");
    const std::vector<record_shape> expected = c.joined
                                                  ? std::vector<record_shape>{pair_joined, q}
                                                  : std::vector<record_shape>{pair_p, q, pair_n};
    EXPECT_EQ(list_of(f), expected);
  }
}

TEST_F(Regroup, JoinsOnlyWhenTheLinkBeatsBothPieces) {
  struct case_t {
    const char* name;
    std::vector<record_shape> records;
    std::vector<record_shape> expected;
    int linked;
  };
  const record_shape far_n = {110, 110, 150, 150, 40, {{150, 0, 40}}};
  const record_shape weak_n = {102, 102, 142, 142, 26, {{142, 0, 40}}};
  // m's best successor n1 has its tuples too far from m's to splice; n2 is the next best.
  const record_shape m = {0, 0, 800, 800, 1000, {{100, 0, 100}}};
  const record_shape n1 = {802, 802, 2000, 2000, 1000, {{2000, 0, 475}}};
  const record_shape n2 = {805, 805, 900, 900, 300, {{900, 0, 95}}};
  const record_shape m_n2 = {0, 0, 900, 900, 1000 + 300 - 16 - 25, {{100, 0, 100}, {900, 0, 95}}};
  const case_t cases[] = {
      {"gap of 2: link 64", {pair_p, pair_n}, {pair_joined}, 1},
      {"gap of 10: link 24", {pair_p, far_n}, {pair_p, far_n}, 0},
      {"link equal to the larger piece", {pair_p, weak_n}, {pair_p, weak_n}, 0},
      {"no splice with the best: the next best is joined", {m, n1, n2}, {m_n2, n1}, 1},
  };
  // One pass: a second one would join the result with n1, now close enough to splice.
  settings.window_max = 64;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    feature& f = feature_with(c.records);
    EXPECT_EQ(regroup_quietly(f), "");
    EXPECT_EQ(list_of(f), c.expected);
    EXPECT_EQ(f.align_linked, c.linked);
    EXPECT_EQ(f.ma_last, f.ma_first->next ? f.ma_first->next : f.ma_first);
  }
}

// n's successor z follows the joined record instead, and the pair in z's producer table
// carries the joined score while its mirror keeps the link score of n and z.
TEST_F(Regroup, AJoinedRecordTakesOverTheSuccessorsOfTheAbsorbedOne) {
  const record_shape z = {144, 144, 184, 184, 40, {{184, 0, 40}}};
  feature& f = feature_with({pair_p, pair_n, z});
  MA* pm = f.ma_first;
  stderr_capture err;
  for (MA* ma = f.ma_first; ma; ma = ma->next) sweep_insert(settings, ma, f);
  list_MA* z_node = tree_node_of(f, f.ma_last);

  window_deleter(settings, 101, f);  // p joins n
  EXPECT_EQ(view(*pm), pair_joined);
  list_MA* joined = tree_node_of(f, pm);
  ASSERT_NE(joined, nullptr);
  ASSERT_EQ(joined->customer->count, 1);
  EXPECT_EQ(joined->customer->elem[0], z_node);
  EXPECT_EQ(joined->customer->score[0], 40 + 40 - 16 - 10);
  ASSERT_EQ(z_node->producer->count, 1);
  EXPECT_EQ(z_node->producer->elem[0], joined);
  EXPECT_EQ(z_node->producer->score[0], 64);
  ASSERT_EQ(sweep_problems(f), "");

  window_deleter(settings, settings.second_size, f);  // the joined record joins z
  clear_tree(f);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(view(*pm),
            (record_shape{
                0, 0, 184, 184, 64 + 40 - 16 - 10, {{100, 0, 100}, {142, 0, 40}, {184, 0, 40}}}));
  EXPECT_EQ(f.align_linked, 2);
}

// A link must stay within reach on both sequences (131072 / (2 delta + 1)) and within the
// gap area allowed between the tuples ((2 delta + 1 + |g2 - g1|) * min(g1, g2) <= 131072).
TEST_F(Regroup, LinkSearchKeepsToTheGapLimits) {
  struct case_t {
    const char* name;
    record_shape p, m;
    bool linked;
  };
  // m starts g1 after p's end on the first sequence and g2 after it on the second.
  const auto far_pair = [](int g1, int g2) {
    return std::pair{
        record_shape{0, 0, 1000, 1000, 100000, {{1000, 0, 1000}}},
        record_shape{
            1000 + g1, 1000 + g2, 1100 + g1, 1100 + g2, 100000, {{1100 + g2, g2 - g1, 100}}}};
  };
  // p's tuple ends at 100; m's starts g1 = s1 - 100 and g2 = g1 + 117 after it.
  const auto split_pair = [](int g1) {
    const int s1 = 100 + g1, s2 = 100 + g1 + 117;
    return std::pair{record_shape{0, 0, 1000, 1000, 2000, {{100, 0, 100}}},
                     record_shape{1002, 1002, s1 + 50, s2 + 50, 100, {{s2 + 50, 117, 50}}}};
  };
  const case_t cases[] = {
      {"second sequence 11914 + 1 = 11915: in reach", far_pair(2, 11914).first,
       far_pair(2, 11914).second, true},
      {"second sequence 11915 + 1: out of reach", far_pair(2, 11915).first,
       far_pair(2, 11915).second, false},
      {"first sequence 11914 + 1 = 11915: in reach", far_pair(11914, 2).first,
       far_pair(11914, 2).second, true},
      {"first sequence 11915 + 1: out of reach", far_pair(11915, 2).first,
       far_pair(11915, 2).second, false},
      {"tuple gap area 128 * 1024 = 131072", split_pair(1024).first, split_pair(1024).second, true},
      {"tuple gap area 128 * 1025", split_pair(1025).first, split_pair(1025).second, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    feature& f = feature_with({c.p, c.m});
    sweep_insert(settings, f.ma_first, f);
    list_MA* m_node = sweep_insert(settings, f.ma_last, f);
    EXPECT_EQ(m_node->producer->count, c.linked ? 1 : 0);
    EXPECT_EQ(f.grouping_tests, 3);  // p was examined either way
    clear_tree(f);
  }
}

// Containers that lost a node through a broken rule are reported, and the sweep goes on.
TEST_F(Regroup, WindowDeleterReportsRecordsMissingFromTheContainers) {
  {
    SCOPED_TRACE("a record in Q but not in T");
    feature& f = feature_with({pair_p});
    queue_push_and_sort_MA(f.Q.head, f.Q.tail, f.ma_first);
    stderr_capture err;
    window_deleter(settings, settings.second_size, f);
    EXPECT_EQ(err.take(),
              "* Warning : \"tree_q_delete() searched element not found : data empty\" \n"
              "* Warning : \"window_deleter : missing list_MA_left in T \" \n");
    EXPECT_EQ(f.Q.head, nullptr);
  }
  {
    SCOPED_TRACE("an absorbed record's Q node holding a table");
    feature& f = feature_with({pair_p, pair_n});
    for (MA* ma = f.ma_first; ma; ma = ma->next) sweep_insert(settings, ma, f);
    table_MA stray{};
    ASSERT_EQ(f.Q.tail->ma, f.ma_last);
    f.Q.tail->customer = &stray;
    stderr_capture err;
    window_deleter(settings, settings.second_size, f);
    clear_tree(f);
    EXPECT_EQ(err.take(), "* Warning : \"window_deleter : list_MA_pac->customer is not empty\" \n");
    EXPECT_EQ(view(*f.ma_first), pair_joined);
  }
}

TEST_F(Regroup, RecordsOfTwoChunksAreNeverJoined) {
  record_shape n_other = pair_n;
  n_other.chunk = 1;
  feature& f = feature_with({pair_p, n_other});
  MA* second = f.ma_first->next;

  f.regroup_window = 64;
  MA* run = f.ma_first;
  stderr_capture err;
  EXPECT_EQ(main_regroup(settings, run, f), second);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(run, f.ma_first);

  f.grouping_tests = f.align_postpros = 0;
  EXPECT_EQ(regroup_quietly(f), "");
  EXPECT_EQ(list_of(f), (std::vector<record_shape>{pair_p, n_other}));
  EXPECT_EQ(f.align_linked, 0);
  EXPECT_EQ(f.grouping_tests, 6);  // three passes per run, one record each
  EXPECT_EQ(f.align_postpros, 6);
  EXPECT_EQ(f.ma_last, second);
}

// m lies inside the end of p and links to it; m leaves the sweep first, unjoined, while p
// still lists it as its best successor.
TEST_F(Regroup, ARecordRetiredUnjoinedLeavesItsPredecessorsTables) {
  const record_shape p = {0, 0, 125, 125, 300, {{125, 0, 125}}};
  const record_shape m = {100, 100, 120, 120, 160, {{120, 0, 20}}};
  feature& f = feature_with({p, m});
  MA* pm = f.ma_first;
  MA* mm = f.ma_last;

  stderr_capture err;
  list_MA* p_node = sweep_insert(settings, pm, f);
  list_MA* m_node = sweep_insert(settings, mm, f);
  ASSERT_EQ(p_node->customer->count, 1);
  EXPECT_EQ(p_node->customer->elem[0], m_node);
  EXPECT_EQ(p_node->customer->score[0], 300 + 160 - 16 - 125);
  ASSERT_EQ(sweep_problems(f), "");

  window_deleter(settings, 121, f);  // m only
  EXPECT_EQ(tree_node_of(f, mm), nullptr);
  EXPECT_EQ(p_node->customer->count, 0);
  ASSERT_EQ(sweep_problems(f), "");

  window_deleter(settings, settings.second_size, f);
  EXPECT_EQ(f.T.root, nullptr);
  EXPECT_EQ(f.Q.head, nullptr);
  clear_tree(f);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(f.align_linked, 0);

  feature& g = feature_with({p, m});
  EXPECT_EQ(regroup_quietly(g), "");
  EXPECT_EQ(list_of(g), (std::vector<record_shape>{p, m}));
}

// m (inside the end of p) is joined with n while p still waits: p must then name the joined
// node, and later absorbs the joined record in turn.
TEST_F(Regroup, AJoinedRecordKeepsItsPredecessors) {
  const record_shape p = {0, 0, 125, 125, 300, {{125, 0, 125}}};
  const record_shape m = {100, 100, 120, 124, 160, {{124, 4, 20}}};
  const record_shape n = {122, 126, 138, 142, 40, {{142, 4, 16}}};
  const record_shape all = {0, 0, 138, 142, 333, {{125, 0, 125}, {142, 4, 13}}};
  feature& f = feature_with({p, m, n});
  MA* pm = f.ma_first;
  MA* mm = pm->next;

  stderr_capture err;
  list_MA* p_node = sweep_insert(settings, pm, f);
  sweep_insert(settings, mm, f);
  sweep_insert(settings, mm->next, f);
  ASSERT_EQ(sweep_problems(f), "");

  window_deleter(settings, 125, f);  // m is joined with n; p stays
  EXPECT_EQ(f.align_linked, 1);
  EXPECT_EQ(view(*mm), (record_shape{100, 100, 138, 142, 174, {{124, 4, 20}, {142, 4, 16}}}));
  ASSERT_EQ(sweep_problems(f), "");
  list_MA* joined = tree_node_of(f, mm);
  ASSERT_NE(joined, nullptr);
  // The inherited pair keeps its slot and score; the new link search adds a better one.
  ASSERT_EQ(p_node->customer->count, 2);
  EXPECT_EQ(p_node->customer->elem[0], joined);
  EXPECT_EQ(p_node->customer->score[0], 300 + 174 - 16 - 125);
  EXPECT_EQ(p_node->customer->elem[1], joined);
  EXPECT_EQ(p_node->customer->score[1], 300 + 160 - 16 - 125);

  window_deleter(settings, settings.second_size, f);
  clear_tree(f);
  EXPECT_EQ(err.take(), "");
  EXPECT_EQ(f.align_linked, 2);
  EXPECT_EQ(view(*pm), all);

  feature& g = feature_with({p, m, n});
  EXPECT_EQ(regroup_quietly(g), "");
  EXPECT_EQ(list_of(g), std::vector<record_shape>{all});
  EXPECT_EQ(g.align_linked, 2);
}

// r comes first in its run but is absorbed: x ends where r starts and, once r has been
// joined with r2, x takes the joined record as its successor.
TEST_F(Regroup, AnAbsorbedFirstRecordOfARunIsSkippedByTheLinkThatLedToIt) {
  const record_shape r = {100, 100, 200, 200, 1000, {{200, 0, 100}}};
  const record_shape x = {0, 100, 100, 200, 2000, {{150, 100, 50}}};
  const record_shape r2 = {202, 202, 300, 300, 400, {{300, 0, 98}}};
  const record_shape joined = {0, 100, 300, 300, 2458, {{150, 100, 50}, {200, 0, 50}, {300, 0, 98}}};
  struct case_t {
    const char* name;
    std::vector<record_shape> before;
  };
  const case_t cases[] = {{"first run", {}}, {"second run", {{5, 5, 60, 60, 100, {{60, 0, 55}}}}}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<record_shape> records = c.before;
    for (record_shape s : {r, x, r2}) {
      s.chunk = 1;
      records.push_back(s);
    }
    feature& f = feature_with(records);
    EXPECT_EQ(regroup_quietly(f), "* Warning : \"main_regroup() : prev_MA undefined\" \n");
    std::vector<record_shape> expected = c.before;
    expected.push_back(joined);
    expected.back().chunk = 1;
    EXPECT_EQ(list_of(f), expected);
    EXPECT_EQ(f.align_linked, 2);
    EXPECT_EQ(f.ma_last->left1, 0);
    EXPECT_EQ(f.ma_last->next, nullptr);
    // Passes 2 and 3 saw x alone.
    EXPECT_EQ(f.align_postpros, static_cast<int>(c.before.size()) * 3 + 3 + 1 + 1);
  }
}

// The half-width of the diagonal search divides by the extension cost; without one, every
// diagonal is searched.
TEST_F(Regroup, WithoutAnExtensionCostEveryDiagonalIsSearched) {
  const record_shape m = {1102, 102, 1142, 142, 40, {{142, 142 - 1142, 40}}};
  struct case_t {
    const char* name;
    int gap_extend;
    int tests;
    int links;
  };
  const case_t cases[] = {{"extension -4: p is out of reach", -4, 2, 0},
                          {"extension 0: p is searched", 0, 3, 1}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    settings.gap_extend = c.gap_extend;
    feature& f = feature_with({pair_p, m});
    sweep_insert(settings, f.ma_first, f);
    list_MA* m_node = sweep_insert(settings, f.ma_last, f);
    EXPECT_EQ(f.grouping_tests, c.tests);
    EXPECT_EQ(m_node->producer->count, c.links);
    ASSERT_EQ(sweep_problems(f), "");
    clear_tree(f);
  }
}

// Five predecessors with equal link scores: the search visits m's own diagonal, then the
// nearest diagonals to m's start first (a tie goes to the lower one), and the full table
// keeps the four met first.
TEST_F(Regroup, LinkSearchVisitsTheNearestDiagonalsFirst) {
  settings.gap_extend = 0;  // every shift is free, so all links score alike
  std::vector<record_shape> records;
  for (int k : {3, -2, 2, -1, 1}) {
    // End diagonal k, 2 before m's start on the sequence where they are closest.
    const int right1 = k < 0 ? 100 + k : 100;
    const int right2 = k < 0 ? 100 : 100 - k;
    records.push_back(
        {right1 - 50, right2 - 50, right1, right2, 100, {{right2, right2 - right1, 50}}});
  }
  records.push_back({102, 102, 142, 142, 100, {{142, 0, 40}}});
  feature& f = feature_with(records);
  std::vector<list_MA*> nodes;
  for (MA* ma = f.ma_first; ma; ma = ma->next) nodes.push_back(sweep_insert(settings, ma, f));
  const table_MA& producers = *nodes.back()->producer;
  ASSERT_EQ(producers.count, 4);
  std::vector<int> order;
  for (int i = 0; i < producers.count; ++i) {
    EXPECT_EQ(producers.score[i], 100 + 100 - 16 - 10);
    order.push_back(producers.elem[i]->ma->right1 - producers.elem[i]->ma->right2);
  }
  EXPECT_EQ(order, (std::vector<int>{-1, 1, -2, 2}));
  EXPECT_EQ(nodes[0]->customer->count, 0);  // diagonal 3 came fifth
  ASSERT_EQ(sweep_problems(f), "");
  clear_tree(f);
}

// A record made only of the given tuples, linked in order, in storage of its own.
struct chain_record {
  std::vector<tuple> tuples;
  MA ma{};
  explicit chain_record(const std::vector<stored_tuple>& shape) : tuples(shape.size()) {
    for (std::size_t i = 0; i < shape.size(); ++i)
      tuples[i] = {i + 1 < shape.size() ? &tuples[i + 1] : nullptr, shape[i].pos, shape[i].diag,
                   shape[i].size};
    ma.tuples = tuples.empty() ? nullptr : tuples.data();
  }
  chain_record(const chain_record&) = delete;
  chain_record& operator=(const chain_record&) = delete;
  int index_of(const tuple* t) const { return t ? static_cast<int>(t - tuples.data()) : -1; }
};

// A tuple given by its ends on the first and second sequence.
stored_tuple ends(int end1, int end2, int size) { return {end2, end2 - end1, size}; }

// The splice point, transcribed plainly: every walk starts at the head of the chain.
std::pair<int, int> plain_junction(const chain_record& m, const chain_record& n) {
  const auto e1 = [](const tuple& t) { return t.pos - t.diag; };
  const auto e2 = [](const tuple& t) { return t.pos; };
  const std::vector<tuple>& a = m.tuples;
  const std::vector<tuple>& b = n.tuples;
  if (e1(a[0]) <= e1(b[0]) && e2(a[0]) <= e2(b[0])) {
    std::size_t a0 = 0;
    while (a0 + 1 < a.size() && e1(a[a0 + 1]) <= e1(b[0]) && e2(a[a0 + 1]) <= e2(b[0])) ++a0;
    long long best = 524288;
    std::pair<int, int> found{-1, -1};
    std::size_t k = 0;
    for (std::size_t i = a0; i < a.size(); ++i) {
      while (k < b.size() && (e1(b[k]) < e1(a[i]) || e2(b[k]) < e2(a[i]))) ++k;
      if (k == b.size()) break;
      const long long g1 = e1(b[k]) - b[k].size - e1(a[i]);
      const long long g2 = e2(b[k]) - b[k].size - e2(a[i]);
      if (g1 <= 0 || g2 <= 0) {
        found = {static_cast<int>(i), static_cast<int>(k)};
        best = 0;
      } else if (g1 * g2 < best) {
        found = {static_cast<int>(i), static_cast<int>(k)};
        best = g1 * g2;
      }
    }
    return found;
  }
  for (std::size_t k = 0; k < b.size(); ++k)
    if (e1(b[k]) >= e1(a[0]) && e2(b[k]) >= e2(a[0])) return {0, static_cast<int>(k)};
  return {-1, -1};
}

TEST_F(Regroup, JunctionPicksTheSplicePoint) {
  struct case_t {
    const char* name;
    std::vector<stored_tuple> m, n;
    int M, L;  // indexes in the two chains, -1 for no splice
  };
  const case_t cases[] = {
      {"the last tuple of m with the first of n",
       {ends(100, 100, 100), ends(110, 110, 10)},
       {ends(130, 130, 15)},
       1,
       0},
      {"a later overlapping pair replaces an earlier one",
       {ends(100, 100, 50), ends(140, 140, 20)},
       {ends(105, 145, 10), ends(160, 160, 30)},
       1,
       1},
      {"an equal area keeps the earlier pair",
       {ends(100, 100, 50), ends(116, 126, 10)},
       {ends(115, 125, 5), ends(176, 196, 50)},
       0,
       0},
      {"m's leading run stops at a tuple past n's first on the second sequence",
       {ends(100, 100, 50), ends(115, 130, 10)},
       {ends(120, 120, 10), ends(200, 200, 50)},
       0,
       0},
      {"area 1 x 524287 splices", {ends(100, 100, 50)}, {ends(111, 524397, 10)}, 0, 0},
      {"area 1 x 524288 does not", {ends(100, 100, 50)}, {ends(111, 524398, 10)}, -1, -1},
      {"m's first tuple reaches past n's: the first of n past it",
       {ends(120, 120, 20), ends(140, 140, 10)},
       {ends(118, 125, 5), ends(119, 130, 5), ends(150, 150, 10)},
       0,
       2},
      {"m's first tuple reaches past every tuple of n",
       {ends(120, 120, 20)},
       {ends(118, 125, 5), ends(119, 130, 5)},
       -1,
       -1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    chain_record m(c.m), n(c.n);
    list_MA node{};
    node.ma = &m.ma;
    const junction j = find_junction(m.ma, node, n.ma);
    EXPECT_EQ(m.index_of(j.M), c.M);
    EXPECT_EQ(n.index_of(j.L), c.L);
    EXPECT_EQ(plain_junction(m, n), std::pair(c.M, c.L));
  }
}

// The junction search skips the walk over m's chain when its summary allows; it must still
// find what the plain walk finds.
TEST_F(Regroup, JunctionMatchesThePlainWalkOnRandomChains) {
  std::mt19937 rng(11);
  auto uniform = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto random_chain = [&](int e1, int e2) {
    std::vector<stored_tuple> chain;
    for (int t = uniform(1, 6); t > 0; --t) {
      const int size = uniform(1, 12);
      e1 += uniform(-6, 8) + size;
      e2 += uniform(0, 8) + size;
      chain.push_back(ends(e1, e2, size));
    }
    return chain;
  };
  int spliced = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    chain_record m(random_chain(100, 100));
    chain_record n(random_chain(100 + uniform(-20, 60), 100 + uniform(-20, 60)));
    list_MA node{};
    node.ma = &m.ma;
    const junction j = find_junction(m.ma, node, n.ma);
    const std::pair<int, int> expected = plain_junction(m, n);
    ASSERT_EQ(std::pair(m.index_of(j.M), n.index_of(j.L)), expected) << "trial " << trial;
    if (expected.first >= 0) ++spliced;
  }
  EXPECT_GT(spliced, 1000);
}

// Chains of pieces on nearby diagonals, with small gaps, overlaps and shifts, in nearly
// sorted order: the sweep must keep its rules after every step, and the result must hold
// every piece once, either kept or absorbed.
TEST_F(Regroup, RandomSweepsKeepTheContainersMirrored) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto uniform = [&rng](int lo, int hi) {
      return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    std::vector<record_shape> records;
    for (int chain = 0; chain < 6; ++chain) {
      int e1 = uniform(0, 600);
      int e2 = e1 + uniform(-20, 20);
      for (int piece = 0; piece < 8; ++piece) {
        // Now and then a short piece that lies inside the end of the one before.
        const bool inside = uniform(0, 4) == 0;
        const int back = inside ? uniform(10, 30) : 0;
        const int s1 = e1 - back + uniform(-4, 6);
        const int s2 = e2 - back + uniform(-4, 6);
        // Tuples one after the other with their own small gaps on each sequence, so that
        // their diagonals drift as indels make them; the record ends with its last tuple.
        std::vector<stored_tuple> tuples;
        int a1 = s1, a2 = s2;
        const int count = inside ? uniform(1, 2) : uniform(1, 5);
        for (int t = 0; t < count; ++t) {
          // Mostly small gaps; sometimes a tuple that starts well inside the one before on the
          // first sequence, so that ends there may even go back.
          if (t > 0) {
            a1 += uniform(0, 9) == 0 ? uniform(-8, -1) : uniform(0, 3);
            a2 += uniform(0, 3);
          }
          const int size = inside ? uniform(4, back / 2) : uniform(4, 20);
          a1 += size;
          a2 += size;
          tuples.push_back({a2, a2 - a1, size});
        }
        const int len = std::min(a1 - s1, a2 - s2);
        // Inner pieces may score above the largest cost per column, so that they link to the
        // piece they lie in: no real alignment does, but the sweep must stay sound anyway.
        const int score = inside ? uniform(3 * len, 10 * len) : 5 * len - uniform(0, 2 * len);
        records.push_back({s1, s2, a1, a2, score, tuples, chain % 2});
        e1 = a1;
        e2 = a2;
      }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const record_shape& a, const record_shape& b) {
                       return a.chunk != b.chunk ? a.chunk < b.chunk : a.left2 < b.left2;
                     });
    for (std::size_t i = 1; i < records.size(); ++i)
      if (records[i - 1].chunk == records[i].chunk && uniform(0, 3) == 0)
        std::swap(records[i - 1], records[i]);

    // One pass step by step, checking between steps.
    feature& f = feature_with(records);
    f.regroup_window = 64;
    stderr_capture err;
    for (MA* ma = f.ma_first; ma && ma->chunk == 0; ma = ma->next) {
      sweep_insert(settings, ma, f);
      ASSERT_EQ(sweep_problems(f), "") << "after inserting " << testing::PrintToString(view(*ma));
      const int d = ma->left2 - f.regroup_window;
      if (d > f.regroup_limit) {
        f.regroup_limit = d;
        window_deleter(settings, d, f);
        ASSERT_EQ(sweep_problems(f), "") << "after retiring below " << d;
      }
    }
    window_deleter(settings, settings.second_size, f);
    ASSERT_EQ(sweep_problems(f), "");
    clear_tree(f);
    EXPECT_EQ(err.take(), "");

    // The whole post-processing. Every join removes one record; a joined chain is made of
    // original tuples, each used once, and a tuple cut short by a splice starts where the
    // tuple before it ends, on both sequences.
    // Tuples are relinked, never copied, so they are known by their addresses.
    feature& g = feature_with(records);
    std::map<const tuple*, stored_tuple> original;
    for (const MA* ma = g.ma_first; ma; ma = ma->next)
      for (const tuple* t = ma->tuples; t; t = t->next) original[t] = {t->pos, t->diag, t->size};
    EXPECT_EQ(regroup_quietly(g), "");
    EXPECT_EQ(static_cast<long>(list_of(g).size()) + g.align_linked,
              static_cast<long>(records.size()));
    EXPECT_GT(g.align_linked, 0);
    std::set<const tuple*> used;
    for (const MA* ma = g.ma_first; ma; ma = ma->next) {
      SCOPED_TRACE(testing::PrintToString(view(*ma)));
      if (ma->next) {
        EXPECT_LE(ma->chunk, ma->next->chunk);
      }
      ASSERT_NE(ma->tuples, nullptr);
      const tuple* before = nullptr;
      for (const tuple* t = ma->tuples; t; before = t, t = t->next) {
        const auto found = original.find(t);
        ASSERT_NE(found, original.end()) << "a tuple that no record had";
        EXPECT_TRUE(used.insert(t).second) << "a tuple used twice";
        EXPECT_EQ(t->pos, found->second.pos);
        EXPECT_EQ(t->diag, found->second.diag);
        EXPECT_GE(t->size, 0);
        EXPECT_LE(t->size, found->second.size);
        if (before && t->size < found->second.size) {
          EXPECT_GE(t->pos - t->diag - t->size, before->pos - before->diag)
              << "a cut tuple overlaps on seq 1";
          EXPECT_GE(t->pos - t->size, before->pos) << "a cut tuple overlaps on seq 2";
        }
        if (!t->next) {
          EXPECT_EQ(t->pos, ma->right2);
        }
      }
    }
    MA* last = g.ma_first;
    while (last->next) last = last->next;
    EXPECT_EQ(g.ma_last, last);
  }
}

}  // namespace
}  // namespace vesk

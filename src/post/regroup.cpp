#include "post/regroup.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"
#include "post/containers.h"

namespace vesk {

namespace {

// A link may bridge at most this much gap area (band width times distance).
constexpr int link_area_limit = 131072;
// A splice may leave a tuple gap area of at most this value minus one.
constexpr std::int64_t junction_area_bound = 524288;

// The summary of the chain from `first` on: its last tuple and its largest ends.
void summarize_from(tuple* first, list_MA& node) {
  tuple* t = first;
  int max1 = tuple_end1(*t), max2 = tuple_end2(*t);
  for (; t->next; t = t->next) {
    max1 = std::max(max1, tuple_end1(*t->next));
    max2 = std::max(max2, tuple_end2(*t->next));
  }
  node.tail_tuple = t;
  node.max_end1 = max1;
  node.max_end2 = max2;
}

// A record's last tuple, walked once per T node: records that are joined again and again
// grow long chains, and the link search meets the same predecessor many times.
const tuple& last_tuple(list_MA* node) {
  if (!node->tail_tuple) summarize_from(node->ma->tuples, *node);
  return *node->tail_tuple;
}

}  // namespace

junction find_junction(const MA& m, list_MA& m_node, const MA& n) {
  last_tuple(&m_node);  // makes sure the summary of m's chain is known
  tuple* mt = m.tuples;
  tuple* nt = n.tuples;
  junction j;
  if (tuple_end1(*mt) <= tuple_end1(*nt) && tuple_end2(*mt) <= tuple_end2(*nt)) {
    // Tuples of m that end before n's first one cannot reach past it; start at the last.
    // When no tuple of m ends beyond nt, that is m's last tuple, known without a walk.
    tuple* a = mt;
    if (m_node.max_end1 <= tuple_end1(*nt) && m_node.max_end2 <= tuple_end2(*nt))
      a = m_node.tail_tuple;
    else
      while (a->next && tuple_end1(*a->next) <= tuple_end1(*nt) && tuple_end2(*a->next) <= tuple_end2(*nt))
        a = a->next;
    std::int64_t best = junction_area_bound;
    tuple* b = nt;
    for (; a; a = a->next) {
      // The cursor on n's chain never moves back, as both chains run in order of their ends.
      while (b && (tuple_end1(*b) < tuple_end1(*a) || tuple_end2(*b) < tuple_end2(*a))) b = b->next;
      if (!b) break;
      const int g1 = tuple_start1(*b) - tuple_end1(*a);
      const int g2 = tuple_start2(*b) - tuple_end2(*a);
      if (g1 <= 0 || g2 <= 0) {
        j = {a, b};
        best = 0;
      } else if (std::int64_t(g1) * g2 < best) {
        j = {a, b};
        best = std::int64_t(g1) * g2;
      }
    }
    return j;
  }
  tuple* b = nt;
  while (b && (tuple_end1(*b) < tuple_end1(*mt) || tuple_end2(*b) < tuple_end2(*mt))) b = b->next;
  if (b) j = {mt, b};
  return j;
}

namespace {

// Retires a record that found no partner to join: every partner forgets it before its
// tables go, so that no table keeps a released node.
void retire_unjoined(list_MA* node) {
  for (int i = 0; i < node->customer->count; ++i)
    table_MA_delete(*node->customer->elem[i]->producer, node);
  for (int i = 0; i < node->producer->count; ++i)
    table_MA_remove(*node->producer->elem[i]->customer, node);
  free_list_MA(node);
}

// Joins the retiring record m (node `left`) with its best customer n (node `cn`) at the
// splice point j, with the join score s, and puts m back into the sweep under its new end.
void join(const regroup_settings& settings, MA& m, list_MA* left, MA& n, list_MA* cn, int s, junction j,
          feature& f) {
  // The joined chain is m's up to M and n's from L. When M is m's last tuple and L n's
  // first, the two summaries make the joined one; otherwise only the part after L is walked.
  list_MA joined_summary{};
  if (j.L == n.tuples && cn->tail_tuple)
    joined_summary = *cn;
  else
    summarize_from(j.L, joined_summary);
  const bool m_whole = j.M == left->tail_tuple;
  if (m_whole) {
    joined_summary.max_end1 = std::max(joined_summary.max_end1, left->max_end1);
    joined_summary.max_end2 = std::max(joined_summary.max_end2, left->max_end2);
  }

  // L may not start before M ends on either sequence; its end stays.
  j.L->size = std::min({j.L->size, tuple_end1(*j.L) - tuple_end1(*j.M), tuple_end2(*j.L) - tuple_end2(*j.M)});
  release_tuples(f.pools, j.M->next);
  if (n.tuples != j.L) {
    tuple* t = n.tuples;
    while (t->next != j.L) t = t->next;
    t->next = nullptr;
    release_tuples(f.pools, n.tuples);
  }
  j.M->next = j.L;
  ++f.align_linked;

  list_MA* n_in_tree = tree_q_delete(f.T, &n);
  assert(n_in_tree == cn);
  (void)n_in_tree;
  if (list_MA* list_MA_pac = queue_extract_MA(f.Q.head, f.Q.tail, &n)) {
    if (list_MA_pac->customer) warning("window_deleter : list_MA_pac->customer is not empty");
    delete list_MA_pac;
  }

  m.right1 = n.right1;
  m.right2 = n.right2;
  m.score = s;
  n.tuples = nullptr;

  // The other partners forget the two old nodes. Pairs naming the other old node are
  // skipped: they would only edit a table released here.
  for (int i = 1; i < left->customer->count; ++i)
    if (left->customer->elem[i] != cn) table_MA_delete(*left->customer->elem[i]->producer, left);
  for (int i = 1; i < cn->producer->count; ++i)
    if (cn->producer->elem[i] != left) table_MA_delete(*cn->producer->elem[i]->customer, cn);
  delete left->customer;
  delete cn->producer;

  queue_push_and_sort_MA(f.Q.head, f.Q.tail, &m);
  const int key = end_diagonal(m);
  diag_entry* nb = tree_nearest(f.T, key);
  diag_entry* e = tree_insert(f.T, key);
  list_MA* nn;
  if (e->head) {
    nn = queue_push_and_sort_MA(e->head, e->tail, &m);
  } else {
    nn = new_data(e, nb, &m);
    delete nn->customer;
    delete nn->producer;
  }
  nn->producer = left->producer;
  nn->customer = cn->customer;
  if (m_whole) {
    nn->tail_tuple = joined_summary.tail_tuple;
    nn->max_end1 = joined_summary.max_end1;
    nn->max_end2 = joined_summary.max_end2;
  }

  // m's predecessors now lead to its new node, in the same slot and with the same score.
  for (int i = 0; i < nn->producer->count; ++i) {
    table_MA& t = *nn->producer->elem[i]->customer;
    for (int k = 0; k < t.count; ++k) {
      if (t.elem[k] == left) {
        t.elem[k] = nn;
        break;
      }
    }
  }
  // n's successors now follow the joined record, carrying its score.
  for (int i = 0; i < nn->customer->count; ++i) {
    list_MA* x = nn->customer->elem[i];
    table_MA_delete(*x->producer, cn);
    table_MA_insert(*x->producer, nn, m.score, x);
  }

  link_search(settings, nn, f);
  delete left;
  delete cn;
}

}  // namespace

int link_score(const regroup_settings& settings, const MA& p, const MA& m) {
  // 64 bits so that far-apart records cannot overflow; in-range results equal the 32-bit ones.
  const std::int64_t shift = std::int64_t(m.left1 - m.left2) - (p.right1 - p.right2);
  const std::int64_t d1 = std::int64_t(m.left1) - p.right1;
  const std::int64_t d2 = std::int64_t(m.left2) - p.right2;
  const std::int64_t s = std::int64_t(p.score) + m.score + settings.gap_open +
                         std::int64_t(settings.gap_extend) * std::llabs(shift) -
                         std::llabs(std::min(d1, d2) * settings.max_abs_cost);
  return static_cast<int>(s);
}

void link_search(const regroup_settings& settings, list_MA* l, feature& f) {
  const MA& m = *l->ma;
  const int go = settings.gap_open;
  const int ge = settings.gap_extend;
  // Without an extension cost a diagonal change is free, so no diagonal is out of reach.
  const bool bounded = ge != 0;
  const std::int64_t a = bounded ? go / ge + m.score / (-ge) + 1 : 0;
  const std::int64_t c = std::int64_t(m.left1) - m.left2;
  const int band = 2 * settings.delta + 1;
  const int reach = link_area_limit / band;
  const tuple& mt = *m.tuples;

  diag_entry* lo = tree_nearest(f.T, end_diagonal(m));
  diag_entry* hi = lo ? lo->next : nullptr;
  // The entries are visited nearest to m's start diagonal first, m's own entry before all.
  for (diag_entry* q = lo; q;) {
    for (list_MA* node = q->tail; node; node = node->prev) {
      ++f.grouping_tests;
      const MA& p = *node->ma;
      if (&p == &m) continue;
      if (std::abs(m.left2 - p.right2) + 1 > reach || std::abs(m.left1 - p.right1) + 1 > reach)
        continue;
      const tuple& pt = last_tuple(node);
      const int g1 = tuple_start1(mt) - tuple_end1(pt);
      const int g2 = tuple_start2(mt) - tuple_end2(pt);
      const std::int64_t g = std::min(g1, g2);
      // (band + |g2 - g1|) * g > limit, without the product: overlapping tuples always pass.
      if (g > 0 && band + std::llabs(std::int64_t(g2) - g1) > link_area_limit / g) continue;
      const int s = link_score(settings, p, m);
      if (s <= std::max(p.score, m.score)) continue;
      if (table_MA_insert(*node->customer, l, s, node) &&
          !table_MA_insert(*l->producer, node, s, l))
        table_MA_delete(*node->customer, l);
    }
    if (q == lo)
      lo = lo->prev;
    else
      hi = hi->next;
    if (bounded) {
      if (lo && lo->diag < c - a) lo = nullptr;
      if (hi && hi->diag > c + a) hi = nullptr;
    }
    if (!lo)
      q = hi;
    else if (!hi)
      q = lo;
    else
      q = hi->diag - c < c - lo->diag ? hi : lo;
  }
}

void window_deleter(const regroup_settings& settings, int limit, feature& f) {
  while (f.Q.head && f.Q.head->ma->right2 < limit) {
    MA& m = *f.Q.head->ma;
    list_MA* left = tree_q_delete(f.T, &m);
    delete queue_pop_MA(f.Q.head, f.Q.tail);
    if (!left) {
      warning("window_deleter : missing list_MA_left in T ");
      continue;
    }
    for (;;) {
      if (left->customer->count == 0) {
        retire_unjoined(left);
        break;
      }
      list_MA* c = left->customer->elem[0];
      if (c == left) {
        // A record listed as its own successor can only come from a broken mirror.
        table_MA_delete(*left->customer, c);
        table_MA_delete(*left->producer, left);
        continue;
      }
      if (c->producer->count == 0 || c->producer->elem[0] != left) {
        retire_unjoined(left);
        break;
      }
      MA& n = *c->ma;
      const int s = link_score(settings, m, n);
      const junction j = find_junction(m, *left, n);
      if (!j.M) {
        table_MA_delete(*left->customer, c);
        table_MA_delete(*c->producer, left);
        continue;
      }
      join(settings, m, left, n, c, s, j, f);
      break;
    }
  }
}

list_MA* sweep_insert(const regroup_settings& s, MA* m, feature& f) {
  queue_push_and_sort_MA(f.Q.head, f.Q.tail, m);
  const int key = end_diagonal(*m);
  diag_entry* nb = tree_nearest(f.T, key);
  diag_entry* e = tree_insert(f.T, key);
  list_MA* l;
  if (e->head) {
    l = queue_push_and_sort_MA(e->head, e->tail, m);
    l->customer = new_table_MA("l->customer", "\"main_regroup\"()");
    l->producer = new_table_MA("l->producer", "\"main_regroup\"()");
  } else {
    l = new_data(e, nb, m);
  }
  link_search(s, l, f);
  return l;
}

MA* main_regroup(const regroup_settings& s, MA*& run_link, feature& f) {
  MA* const first = run_link;
  const int chunk = first->chunk;
  tree_clear_state(f.T);
  f.Q = ma_list{};
  f.regroup_limit = 0;

  MA* after = first;
  for (; after && after->chunk == chunk; after = after->next) {
    // The list links are not touched before the end of the pass, so `next` stays valid even
    // for records absorbed meanwhile.
    sweep_insert(s, after, f);
    const int d = after->left2 - f.regroup_window;
    if (d > f.regroup_limit) {
      f.regroup_limit = d;
      window_deleter(s, d, f);
    }
    ++f.align_postpros;
  }
  f.regroup_limit = s.second_size;
  window_deleter(s, s.second_size, f);
  clear_tree(f);

  // Absorbed records have no tuples left. `link` is the pointer that leads to the record
  // being looked at: run_link until a kept record is met, then that record's next.
  MA** link = &run_link;
  bool kept_before = false;
  for (MA* r = first; r != after;) {
    MA* next = r->next;
    if (r->tuples) {
      kept_before = true;
      f.ma_last = r;
      link = &r->next;
    } else {
      if (!kept_before) warning("main_regroup() : prev_MA undefined");
      *link = next;
      release_ma(f.pools, r);
    }
    r = next;
  }
  return after;
}

void regroup(const regroup_settings& s, feature& f) {
  if (s.window_coef > 1.0 && s.window_min <= s.window_max) {
    MA** run_link = &f.ma_first;
    while (*run_link) {
      for (int window = s.window_min;;) {
        f.regroup_window = window;
        main_regroup(s, *run_link, f);
        // trunc(window * coef) + 1 in double: a product beyond the int range ends the
        // passes as any value above the maximum does.
        const double next = std::trunc(double(window) * s.window_coef) + 1.0;
        if (!(next <= double(s.window_max))) break;
        window = static_cast<int>(next);
      }
      // The last kept record of the run (there is one: an absorbing record is kept unless
      // absorbed in turn) leads to the next run.
      run_link = &f.ma_last->next;
    }
  }
  if (f.ma_last) f.ma_last->next = nullptr;
}

}  // namespace vesk

// Regrouping: joins the alignments of one worker that continue each other, in windowed
// sweeps over each run of records of the same second-sequence chunk.
#pragma once

namespace vesk {

struct MA;
struct feature;
struct list_MA;
struct tuple;

void regroup(feature& f);

// One pass over the run that `run_link` leads to (f.ma_first, or the `next` of the last kept
// record of the previous run), with the window in f.regroup_window. Absorbed records leave
// the list; when the run's first record is absorbed, run_link is moved on to the first kept
// one. Returns the first record after the run.
MA* main_regroup(MA*& run_link, feature& f);

// Puts m into the sweep (Q, then its end diagonal's entry in T, with new partner tables)
// and searches its predecessors. Returns m's T node.
list_MA* sweep_insert(MA* m, feature& f);

void link_search(list_MA* node, feature& f);
void window_deleter(int limit, feature& f);

// The score of joining an earlier record p with a later record m.
int link_score(const MA& p, const MA& m);

// Where the tuple chains of an earlier record m and a later record n are spliced: M of m's
// chain is then followed by L of n's. Both are null when the chains cannot be spliced.
// m_node is a node of m; its chain summary is filled in when unknown.
struct junction {
  tuple* M = nullptr;
  tuple* L = nullptr;
};
junction find_junction(const MA& m, list_MA& m_node, const MA& n);

}  // namespace vesk

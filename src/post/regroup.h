// Regrouping: joins the alignments of one worker that continue each other, in windowed
// sweeps over each run of records of the same second-sequence chunk.
#pragma once

namespace vesk {

struct MA;
struct feature;
struct list_MA;
struct tuple;

// What regrouping reads besides the worker's records.
struct regroup_settings {
  int window_min = 64;        // -W: the first window of the sweeps
  int window_max = 65536;     // -W: no window beyond this one
  double window_coef = 16.0;  // -w: each window is the last times this, plus one; 1 or less: none
  int gap_open = -16;         // the price of a join: one gap for the change of diagonal
  int gap_extend = -4;
  int max_abs_cost = 0;       // and the largest substitution cost per overlapping position
  int delta = 0;              // band half-width: the links a join may bridge
  int second_size = 0;        // length of the second sequence: the limit of a run's last sweep
};

void regroup(const regroup_settings& s, feature& f);

// One pass over the run that `run_link` leads to (f.ma_first, or the `next` of the last kept
// record of the previous run), with the window in f.regroup_window. Absorbed records leave
// the list; when the run's first record is absorbed, run_link is moved on to the first kept
// one. Returns the first record after the run.
MA* main_regroup(const regroup_settings& s, MA*& run_link, feature& f);

// Puts m into the sweep (Q, then its end diagonal's entry in T, with new partner tables)
// and searches its predecessors. Returns m's T node.
list_MA* sweep_insert(const regroup_settings& s, MA* m, feature& f);

void link_search(const regroup_settings& s, list_MA* node, feature& f);
void window_deleter(const regroup_settings& s, int limit, feature& f);

// The score of joining an earlier record p with a later record m.
int link_score(const regroup_settings& s, const MA& p, const MA& m);

// Where the tuple chains of an earlier record m and a later record n are spliced: M of m's
// chain is then followed by L of n's. Both are null when the chains cannot be spliced.
// m_node is a node of m; its chain summary is filled in when unknown.
struct junction {
  tuple* M = nullptr;
  tuple* L = nullptr;
};
junction find_junction(const MA& m, list_MA& m_node, const MA& n);

}  // namespace vesk

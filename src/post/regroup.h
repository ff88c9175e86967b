// Regrouping: joins the alignments of one worker that continue each other, in windowed
// sweeps over each run of records of the same second-sequence chunk.
#pragma once

namespace vesk {

struct MA;
struct feature;
struct list_MA;

void regroup(feature& f);
MA* main_regroup(MA* first_of_run, feature& f);
void link_search(list_MA* node, feature& f);
void window_deleter(int limit, feature& f);

// The score of joining an earlier record p with a later record m.
int link_score(const MA& p, const MA& m);

}  // namespace vesk

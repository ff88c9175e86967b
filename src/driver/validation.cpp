#include "driver/validation.h"

#include <algorithm>

#include "core/messages.h"
#include "driver/cli.h"
#include "stats/seed_stats.h"

namespace vesk {

void check_chaining_distance(const parameter_record& p, int rho) {
  if (rho >= 0) return;
  failf("* Error : a mutation rate of %d%% (-m) is too high for the seed \"%s\" (%d positions): "
        "no seed hit is expected within %d positions; lower -m or use a lighter seed (-p)\n",
        p.gp_mutation_pct, p.gp_motif[0].c_str(), p.gp_motif_bitweight[0] / 2, max_rho);
}

input_verdict check_input(const parameter_record& p, const run_state_record& v) {
  input_verdict verdict;
  const int selected = p.gp_select_chunk;
  if (selected > v.gv_nbchunks1) {
    verdict.selection_missing = true;
    return verdict;
  }
  int begin = selected > 0 ? selected - 1 : 0;
  int end = selected > 0 ? selected : v.gv_nbchunks1;
  // A range of --chunks: its own short chunks are skipped and counted (the range itself is
  // checked against the file when the chunks are scheduled). The run over the whole file
  // fails only when every chunk of the file is short, and so does a part of it.
  if (p.gp_chunks_first > 0) {
    for (int k = 0; k < v.gv_nbchunks1; ++k)
      if (v.gv_chunksize1[k] >= p.gp_motif_min_span) verdict.searchable_in_file = true;
    begin = std::min(p.gp_chunks_first - 1, v.gv_nbchunks1);
    end = std::min(p.gp_chunks_last, v.gv_nbchunks1);
  }
  verdict.scheduled_chunks = end - begin;
  for (int k = begin; k < end; ++k) {
    if (v.gv_chunksize1[k] >= p.gp_motif_min_span) continue;
    if (verdict.short_chunks++ == 0) verdict.first_short_chunk = k;
  }
  return verdict;
}

void check_schedule(const parameter_record& p, const input_verdict& verdict) {
  if (verdict.selection_missing) selection_error(p);
  // Skipping would leave nothing to search: the error says why and what to change.
  if (verdict.short_chunks > 0 && verdict.short_chunks == verdict.scheduled_chunks && !verdict.searchable_in_file)
    unindexable_chunk_error(p);
}

void selection_error(const parameter_record& p) {
  command_line_error(p, "selected fastachunk does not exist in\"", p.gp_file[0].c_str(),
                     "\" file , please check your -S parameter");
}

void unindexable_chunk_error(const parameter_record& p) {
  command_line_error(p, "selected query chunk \"", p.gp_file[0].c_str(),
                     "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
}

void short_chunks_warning(const parameter_record& p, const run_state_record& v, const input_verdict& verdict) {
  if (verdict.short_chunks == 0) return;
  const int k = verdict.first_short_chunk;
  report("* Warning : file \"%s\" : %d record(s) shorter than the seed span (%d letters) skipped, first \"%s\" "
         "(record %d, %d letters)\n",
         p.gp_file[0].c_str(), verdict.short_chunks, p.gp_motif_min_span, v.gv_chunkname1[k].c_str(), k + 1,
         v.gv_chunksize1[k]);
}

}  // namespace vesk

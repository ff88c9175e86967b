#include "driver/validation.h"

#include <algorithm>

#include "core/messages.h"
#include "driver/cli.h"
#include "stats/seed_stats.h"

namespace vesk {

void check_chaining_distance(const parameter_record& p, int rho) {
  if (rho >= 0) return;
  fatalf("* Error : a mutation rate of %d%% (-m) is too high for the seed \"%s\" (%d positions): "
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
  // A range of --chunks: the first chunk too short to index within it (the range itself is
  // checked against the file when the chunks are scheduled).
  if (p.gp_chunks_first > 0) {
    begin = p.gp_chunks_first - 1;
    end = std::min(p.gp_chunks_last, v.gv_nbchunks1);
  }
  for (int k = begin; k < end; ++k) {
    if (v.gv_chunksize1[k] < p.gp_motif_min_span) {
      verdict.first_unindexable_chunk = k;
      break;
    }
  }
  return verdict;
}

void selection_error(const parameter_record& p) {
  command_line_error(p, "selected fastachunk does not exist in\"", p.gp_file[0].c_str(),
                     "\" file , please check your -S parameter");
}

void unindexable_chunk_error(const parameter_record& p) {
  command_line_error(p, "selected query chunk \"", p.gp_file[0].c_str(),
                     "\" is too small to be indexed, please change the seed with the -p ##-# parameter");
}

}  // namespace vesk

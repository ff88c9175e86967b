#include "driver/run.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "driver/cli.h"
#include "core/feature.h"
#include "core/messages.h"
#include "core/params.h"
#include "driver/workers.h"
#include "input/fasta_reader.h"
#include "core/nucleotide.h"
#include "input/transforms.h"
#include "output/display.h"
#include "output/reports.h"
#include "post/sort_merge.h"
#include "seeds/seed_pattern.h"
#include "stats/karlin.h"
#include "stats/seed_stats.h"
#include "stats/substitution.h"
#include "core/tables.h"

namespace vesk {

namespace {

// The greedy extensions may look up to delta letters past the start of a tuple that ends a
// sequence; padding every code array with that many N keeps those reads inside it and makes
// them score as ambiguity.
void pad_codes(std::vector<std::uint8_t>& codes) {
  codes.resize(codes.size() + static_cast<std::size_t>(gv.gv_delta) + 64, code_N);
}

void load_files() {
  fasta_data first;
  CreateData(gp.gp_file[0], first, gv.gv_count1, gv.gv_trinuc[0]);
  gv.gv_storage1 = std::move(first.codes);
  gv.gv_size1 = static_cast<int>(gv.gv_storage1.size());
  pad_codes(gv.gv_storage1);
  gv.gv_data1 = gv.gv_storage1.data();
  gv.gv_nbchunks1 = static_cast<int>(first.chunk_sizes.size());
  gv.gv_chunkname1 = std::move(first.chunk_names);
  gv.gv_chunksize1 = std::move(first.chunk_sizes);
  gv.gv_chunkstart1 = std::move(first.chunk_starts);

  if (gv.gv_nb_files == 2) {
    fasta_data second;
    CreateData(gp.gp_file[1], second, gv.gv_count2, gv.gv_trinuc[1]);
    gv.gv_storage2 = std::move(second.codes);
    gv.gv_size2 = static_cast<int>(gv.gv_storage2.size());
    pad_codes(gv.gv_storage2);
    gv.gv_data2 = gv.gv_storage2.data();
    gv.gv_nbchunks2 = static_cast<int>(second.chunk_sizes.size());
    gv.gv_chunkname2 = std::move(second.chunk_names);
    gv.gv_chunksize2 = std::move(second.chunk_sizes);
    gv.gv_chunkstart2 = std::move(second.chunk_starts);
  } else {
    // Compared with itself: the very same buffer on both sides, which is how the
    // self-comparison rules recognise a letter aligned with itself.
    gv.gv_data2 = gv.gv_data1;
    gv.gv_size2 = gv.gv_size1;
    gv.gv_nbchunks2 = gv.gv_nbchunks1;
    gv.gv_chunkname2 = gv.gv_chunkname1;
    gv.gv_chunksize2 = gv.gv_chunksize1;
    gv.gv_chunkstart2 = gv.gv_chunkstart1;
    for (int i = 0; i < 4; ++i) gv.gv_count2[i] = gv.gv_count1[i];
    for (int i = 0; i < 64; ++i) gv.gv_trinuc[1][i] = gv.gv_trinuc[0][i];
  }
}

void derive_statistics() {
  gv.gv_dots = ComputeDotsTable(gv.gv_nbchunks1, gv.gv_chunksize1.data(), gp.gp_reverse == 2 ? 40 : 80);
  gv.gv_word_prob = computeWordMutationProbabilities(&gv.gv_trinuc[0][0]);
  composition_frequencies(gv.gv_count1, gv.gv_count2, gv.gv_freq);
  pair_probabilities(gv.gv_freq, gv.gv_pair_prob);
  if (!gp.gp_matrix_given && rescale_for_composition(gp.gp_matrix, gv.gv_pair_prob))
    warning("substitution matrix was modified due to sequences composition bias");
  if (gp.gp_lambda < 0 && gp.gp_K < 0) {
    gp.gp_lambda = compute_lambda(gp.gp_matrix, gv.gv_pair_prob);
    gp.gp_K = computeK(gp.gp_matrix, gv.gv_pair_prob, gp.gp_lambda);
  }
}

void schedule_chunks() {
  if (gp.gp_select_chunk > 0) {
    if (gp.gp_select_chunk > gv.gv_nbchunks1)
      command_line_error("selected fastachunk does not exist in\"", gp.gp_file[0].c_str(),
                         "\" file , please check your -S parameter");
    gv.gv_chunk_next = gp.gp_select_chunk - 1;
    gv.gv_chunk_end = gp.gp_select_chunk;
  } else {
    gv.gv_chunk_next = 0;
    gv.gv_chunk_end = gv.gv_nbchunks1;
    warning("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  }
}

}  // namespace

int run_vesk(int argc, char** argv) {
  gp.gp_sort_criterion = gv_sort_criteria[0];
  gp.gp_chunk_key = gv_chunk_keys[7];
  gp.gp_matrix = int_directtable(32, 32);
  build_matrix_from_costs(gp.gp_matrix, gp.gp_costs, gp.gp_max_abs_cost);

  read_command_line(argc, argv);

  if (gp.gp_lowercase)
    for (int code = 16; code < 32; ++code) gv_masked[code] = 1;
  gp.gp_mutation_rate = gp.gp_mutation_pct * 0.01;
  gp.gp_alpha = gp.gp_alpha_pct * 0.01;
  gp.gp_indel_rate = gp.gp_indel_pct * 0.01;
  gv.gv_rho = compute_rho(gp);
  gv.gv_delta = compute_delta(gp.gp_indel_rate, gv.gv_rho, gp.gp_alpha);
  gv.gv_rho_delta = gv.gv_rho + gv.gv_delta + 1;
  initialise_deltashift();

  load_files();
  derive_statistics();
  if (gp.gp_reverse != 0) {
    gv.gv_storage_rev = CreateDataReverseComplement(gv.gv_data1, gv.gv_size1, gv.gv_nbchunks1,
                                                    gv.gv_chunksize1.data(), gv.gv_chunkstart1.data());
    pad_codes(gv.gv_storage_rev);
    gv.gv_data_rev = gv.gv_storage_rev.data();
  }
  gv.gv_time = static_cast<long long>(std::time(nullptr));
  schedule_chunks();
  for (auto& f : gv.gv_feature) InitFeature(f);

  chunk_loop();

  if (gp.gp_sort_mode == 4 || gp.gp_sort_mode == 6 || gp.gp_sort_mode == 8) {
    ma_range sorted = radix_sort_MA(gv.gv_result_head, gv.gv_result_tail, 1 << 30, true);
    gv.gv_result_head = sorted.head;
    gv.gv_result_tail = sorted.tail;
  }
  display(gv.gv_result_head);
  bool written = finish_output();
  gv.gv_time = static_cast<long long>(std::time(nullptr)) - gv.gv_time;
  parameter_report();
  statistics_report();
  if (!written)
    fatal("* Error : the alignments could not be written completely (write error on the output)\n");
  std::fflush(nullptr);
  // Nothing is released: the process ends here, without running the destructors of the
  // sequences and records that it kept for its whole life.
  std::_Exit(0);
}

}  // namespace vesk

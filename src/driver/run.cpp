#include "driver/run.h"

#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <ctime>
#include <string>

#include "core/feature.h"
#include "core/messages.h"
#include "core/nucleotide.h"
#include "driver/cli.h"
#include "driver/cores.h"
#include "driver/globals.h"
#include "driver/settings.h"
#include "driver/validation.h"
#include "driver/workers.h"
#include "input/fasta_reader.h"
#include "input/transforms.h"
#include "output/display.h"
#include "output/reports.h"
#include "output/writer.h"
#include "post/sort_merge.h"
#include "stats/karlin.h"
#include "stats/substitution.h"

namespace vesk {

namespace {

// The greedy extensions may look up to delta letters past the start of a tuple that ends a
// sequence; padding every code array with that many N keeps those reads inside it and makes
// them score as ambiguity.
void pad_codes(std::vector<std::uint8_t>& codes) {
  codes.resize(codes.size() + static_cast<std::size_t>(gv.gv_delta) + 64, code_N);
}

// The fields of one input file in the run-state record.
struct file_fields {
  std::vector<std::uint8_t>& storage;
  const std::uint8_t*& data;
  int& size;
  int& nbchunks;
  std::vector<std::string>& names;
  std::vector<int>& sizes;
  std::vector<int>& starts;
  int* counts;  // 4
  int* trinuc;  // 64
};

void load_file(const std::string& name, const file_fields& file) {
  fasta_data read;
  CreateData(name, read, file.counts, file.trinuc);
  file.storage = std::move(read.codes);
  file.size = static_cast<int>(file.storage.size());
  pad_codes(file.storage);
  file.data = file.storage.data();
  file.nbchunks = static_cast<int>(read.chunk_sizes.size());
  file.names = std::move(read.chunk_names);
  file.sizes = std::move(read.chunk_sizes);
  file.starts = std::move(read.chunk_starts);
}

void load_files() {
  load_file(gp.gp_file[0], {gv.gv_storage1, gv.gv_data1, gv.gv_size1, gv.gv_nbchunks1, gv.gv_chunkname1,
                            gv.gv_chunksize1, gv.gv_chunkstart1, gv.gv_count1, gv.gv_trinuc[0]});
  if (gv.gv_nb_files == 2) {
    load_file(gp.gp_file[1], {gv.gv_storage2, gv.gv_data2, gv.gv_size2, gv.gv_nbchunks2, gv.gv_chunkname2,
                              gv.gv_chunksize2, gv.gv_chunkstart2, gv.gv_count2, gv.gv_trinuc[1]});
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
  gv.gv_dots = ComputeDotsTable(gv.gv_nbchunks1, gv.gv_chunksize1.data(), dots_per_strand(gp.gp_reverse));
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

void schedule_chunks(const input_verdict& verdict) {
  if (gp.gp_select_chunk > 0) {
    if (verdict.selection_missing) selection_error(gp);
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
#if defined(__GLIBC__)
  // Arrays of a megabyte or more (key lists, diagonal tables, index) are mapped on their own
  // and given back to the system when released. glibc would otherwise raise this threshold to
  // the size of each such array released, and serve the next chunk's arrays from heaps that
  // keep the memory of the last: up to a fifth more resident memory on two bacterial genomes.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // Each thread that allocates would otherwise get a heap of its own, 64 MiB of address space
  // each: with many threads that, not the work, would set the address space a run needs. The
  // workers allocate per chunk, not per hit, so two heaps are enough to share.
  mallopt(M_ARENA_MAX, 2);
#endif
  set_start_up_values(gp);
  read_command_line(argc, argv, gp, gv);
  if (gp.gp_threads == 0) gp.gp_threads = usable_cores();
  derive_chaining_distances(gp, gv);

  load_files();
  derive_statistics();
  if (gp.gp_reverse != 0) {
    gv.gv_storage_rev = CreateDataReverseComplement(gv.gv_data1, gv.gv_size1, gv.gv_nbchunks1,
                                                    gv.gv_chunksize1.data(), gv.gv_chunkstart1.data());
    pad_codes(gv.gv_storage_rev);
    gv.gv_data_rev = gv.gv_storage_rev.data();
  }
  gv.gv_time = static_cast<long long>(std::time(nullptr));
  const input_verdict verdict = check_input(gp, gv);
  schedule_chunks(verdict);
  run_settings derived = derive_run_settings(gp, gv);
  index_for_small_chunks(derived, gv);
  const run_settings& settings = derived;
  for (auto& f : gv.gv_feature) InitFeature(f);

  chunk_loop(settings, verdict);

  if (gp.gp_sort_mode == 4 || gp.gp_sort_mode == 6 || gp.gp_sort_mode == 8) {
    ma_range sorted = radix_sort_MA(settings.sort, gv.gv_result_head, gv.gv_result_tail, 1 << 30, true);
    gv.gv_result_head = sorted.head;
    gv.gv_result_tail = sorted.tail;
  }
  output_writer out(gv.gv_output ? gv.gv_output : stdout);
  display(settings.display, gv.gv_result_head, out);
  bool written = out.finish();
  gv.gv_time = static_cast<long long>(std::time(nullptr)) - gv.gv_time;
  parameter_report(gp, gv);
  statistics_report(gp, gv);
  if (!written)
    fatal("* Error : the alignments could not be written completely (write error on the output)\n");
  std::fflush(nullptr);
  // Nothing is released: the process ends here, without running the destructors of the
  // sequences and records that it kept for its whole life.
  std::_Exit(0);
}

}  // namespace vesk

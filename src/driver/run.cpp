#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/feature.h"
#include "core/messages.h"
#include "core/nucleotide.h"
#include "driver/cli.h"
#include "driver/cores.h"
#include "driver/extra_outputs.h"
#include "driver/globals.h"
#include "driver/parts.h"
#include "driver/settings.h"
#include "driver/validation.h"
#include "driver/workers.h"
#include "input/fasta_reader.h"
#include "input/transforms.h"
#include "output/display.h"
#include "output/output_file.h"
#include "output/overview.h"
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
// The reverse complement leaves room for it, so that padding never moves codes; the reader's
// code buffer grows in place.
std::size_t padding_codes() { return static_cast<std::size_t>(gv.gv_delta) + 64; }

void pad_codes(std::vector<std::uint8_t>& codes) { codes.resize(codes.size() + padding_codes(), code_N); }

void pad_codes(code_buffer& codes) {
  if (!codes.resize(codes.size() + padding_codes(), code_N)) allocation_failure("data", "CreateData()");
}

// The fields of one input file in the run-state record.
struct file_fields {
  code_buffer& storage;
  const std::uint8_t*& data;
  int& size;
  int& nbchunks;
  std::vector<std::string>& names;
  std::vector<std::string>& ids;
  std::vector<int>& sizes;
  std::vector<int>& starts;
  int* counts;  // 4
  int* trinuc;  // 64
};

// Where the inputs come from: the file system, or images in memory under their names.
using memory_files = std::vector<memory_file>;

std::string_view image_named(const memory_files& files, const std::string& name) {
  for (const memory_file& f : files)
    if (f.name == name) return f.image;
  return {};
}

void load_file(const std::string& name, const file_fields& file, const memory_files* images,
               std::vector<input_file>& inputs) {
  fasta_data read;
  if (images)
    read_fasta_image(name, image_named(*images, name), read, file.counts, file.trinuc);
  else
    CreateData(name, read, file.counts, file.trinuc);
  inputs.push_back({name, read.identity});
  file.storage = std::move(read.codes);
  file.size = static_cast<int>(file.storage.size());
  pad_codes(file.storage);
  file.data = file.storage.data();
  file.nbchunks = static_cast<int>(read.chunk_sizes.size());
  file.names = std::move(read.chunk_names);
  file.ids = std::move(read.chunk_ids);
  file.sizes = std::move(read.chunk_sizes);
  file.starts = std::move(read.chunk_starts);
}

void load_files(const memory_files* images, std::vector<input_file>& inputs) {
  load_file(gp.gp_file[0],
            {gv.gv_storage1, gv.gv_data1, gv.gv_size1, gv.gv_nbchunks1, gv.gv_chunkname1, gv.gv_chunkid1,
             gv.gv_chunksize1, gv.gv_chunkstart1, gv.gv_count1, gv.gv_trinuc[0]},
            images, inputs);
  if (gv.gv_nb_files == 2) {
    load_file(gp.gp_file[1],
              {gv.gv_storage2, gv.gv_data2, gv.gv_size2, gv.gv_nbchunks2, gv.gv_chunkname2, gv.gv_chunkid2,
               gv.gv_chunksize2, gv.gv_chunkstart2, gv.gv_count2, gv.gv_trinuc[1]},
              images, inputs);
  } else {
    // Compared with itself: the very same buffer on both sides, which is how the
    // self-comparison rules recognise a letter aligned with itself.
    gv.gv_data2 = gv.gv_data1;
    gv.gv_size2 = gv.gv_size1;
    gv.gv_nbchunks2 = gv.gv_nbchunks1;
    gv.gv_chunkname2 = gv.gv_chunkname1;
    gv.gv_chunkid2 = gv.gv_chunkid1;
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
  // Nearly every real input has some bias; under --quiet the remark goes with the parameter
  // report, which shows the matrix used.
  if (!gp.gp_matrix_given && rescale_for_composition(gp.gp_matrix, gv.gv_pair_prob) && !gp.gp_quiet)
    warning("substitution matrix was modified due to sequences composition bias");
  if (gp.gp_lambda < 0 && gp.gp_K < 0) {
    gp.gp_lambda = compute_lambda(gp.gp_matrix, gv.gv_pair_prob);
    gp.gp_K = computeK(gp.gp_matrix, gv.gv_pair_prob, gp.gp_lambda);
  }
}

void schedule_chunks(const input_verdict& verdict) {
  // Not every chunk is searched: the remark on the enumeration of all of them does not apply.
  if (gp.gp_chunks_first > 0) {
    schedule_chunk_range(gp, gv);
    check_schedule(gp, verdict);
    short_chunks_warning(gp, gv, verdict);
    return;
  }
  check_schedule(gp, verdict);
  if (gp.gp_select_chunk > 0) {
    gv.gv_chunk_next = gp.gp_select_chunk - 1;
    gv.gv_chunk_end = gp.gp_select_chunk;
  } else {
    gv.gv_chunk_next = 0;
    gv.gv_chunk_end = gv.gv_nbchunks1;
    // Every run over all the chunks says so; under --quiet this remark goes with the reports.
    if (!gp.gp_quiet)
      warning("the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!");
  }
  short_chunks_warning(gp, gv, verdict);
}

// Everything between the command line and the output, on the main thread: the inputs, the
// statistics, the checks against the input, the search (or the merge of shards) and the final
// sort. Leaves the result list in gv and returns the settings the output reads.
run_settings search(const memory_files* images, std::vector<input_file>& inputs) {
  if (gp.gp_threads == 0) gp.gp_threads = usable_cores();
  // The merge searches nothing: its only messages are its errors.
  const bool merging = !gp.gp_merge_files.empty();
  if (merging) gp.gp_quiet = 1;
  derive_chaining_distances(gp, gv);
  load_files(images, inputs);
  // The shards a merge reads are inputs too: -o must not name one of them.
  for (const std::string& shard : gp.gp_merge_files) inputs.push_back({shard, identity_of_path(shard)});
  // Refused before the search rather than when the output is opened, so that no work is lost.
  if (!images && !gp.gp_output_file.empty()) {
    std::string refusal = output_refusal("-o", gp.gp_output_file, inputs);
    if (!refusal.empty()) fail(std::move(refusal));
  }
  derive_statistics();
  if (gp.gp_reverse != 0) {
    gv.gv_storage_rev = CreateDataReverseComplement(gv.gv_data1, gv.gv_size1, gv.gv_nbchunks1,
                                                    gv.gv_chunksize1.data(), gv.gv_chunkstart1.data(),
                                                    padding_codes());
    pad_codes(gv.gv_storage_rev);
    gv.gv_data_rev = gv.gv_storage_rev.data();
  }
  gv.gv_time = static_cast<long long>(std::time(nullptr));
  schedule_chunks(check_input(gp, gv));
  run_settings settings = derive_run_settings(gp, gv);
  if (!merging) index_for_small_chunks(settings, gv);
  for (auto& f : gv.gv_feature) InitFeature(f);

  if (merging)
    merge_shards(settings, gp, gv);
  else
    chunk_loop(settings);

  // A shard leaves the final sort to the merge, which sorts the records of every shard.
  if (!gp.gp_shard_output && (gp.gp_sort_mode == 4 || gp.gp_sort_mode == 6 || gp.gp_sort_mode == 8)) {
    ma_range sorted = radix_sort_MA(settings.sort, gv.gv_result_head, gv.gv_result_tail, 1 << 30, true);
    gv.gv_result_head = sorted.head;
    gv.gv_result_tail = sorted.tail;
  }
  return settings;
}

// The alignments (or the shard) into `stream`, which is closed, then the dot plot and the
// summary, then the two reports. The message of every write that failed, or an empty text.
std::string write_results(const run_settings& settings, std::FILE* stream) {
  output_writer out(stream);
  std::string failures;
  if (gp.gp_shard_output) {
    write_shard(out, shard_header_of(gp, gv), gv.gv_result_head);
    if (!out.finish()) failures = "* Error : the shard could not be written completely (write error on the output)\n";
  } else {
    std::vector<reported_alignment> reported;
    display(settings.display, gv.gv_result_head, out, settings.overview.wanted() ? &reported : nullptr);
    if (!out.finish()) failures = "* Error : the alignments could not be written completely (write error on the output)\n";
    failures += write_overview_files(settings.overview, reported);
  }
  gv.gv_time = static_cast<long long>(std::time(nullptr)) - gv.gv_time;
  if (!gp.gp_quiet) {
    parameter_report(gp, gv);
    statistics_report(gp, gv);
  }
  return failures;
}

[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  // Nothing is released: the process ends here, without running the destructors of the
  // sequences and records that it kept for its whole life.
  std::_Exit(status);
}

int status_after(const command_line_outcome& outcome) {
  return outcome.action == command_line_outcome::next::refuse ? 1 : 0;
}

bool image_exists(const memory_files& files, const std::string& name) {
  for (const memory_file& f : files)
    if (f.name == name) return true;
  return false;
}

}  // namespace

void run_vesk(int argc, char** argv) {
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
  try {
    set_start_up_values(gp);
    const command_line_outcome outcome = parse_command_line(argc, argv, gp, gv);
    if (outcome.action != command_line_outcome::next::run) {
      write_error_text(outcome.text.c_str());
      end_process(status_after(outcome));
    }
    check_overview_files(gp);
    std::vector<input_file> inputs;
    const run_settings settings = search(nullptr, inputs);
    std::FILE* stream = stdout;
    if (!gp.gp_output_file.empty()) {
      std::string error;
      stream = open_output_file("-o", gp.gp_output_file, inputs, error);
      if (!stream) fail(std::move(error));
    }
    const std::string failures = write_results(settings, stream);
    if (!failures.empty()) fail(failures);
  } catch (const run_failure& failure) {
    write_error_text(failure.message.c_str());
    end_process(1);
  }
  end_process(0);
}

memory_run run_in_memory(const std::vector<std::string>& args, const std::vector<memory_file>& files) {
  reset_records();
  std::vector<const char*> argv{"vesk"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const file_checks images{[&files](const std::string& name) { return image_exists(files, name); },
                           [](const std::string&) { return true; }};
  memory_run result;
  char* buffer = nullptr;
  std::size_t length = 0;
  try {
    set_start_up_values(gp);
    const command_line_outcome outcome =
        parse_command_line(static_cast<int>(argv.size()) - 1, argv.data(), gp, gv, images);
    if (outcome.action != command_line_outcome::next::run) {
      result.status = status_after(outcome);
      result.message = outcome.text;
    } else {
      std::vector<input_file> inputs;
      const run_settings settings = search(&files, inputs);
      std::FILE* stream = ::open_memstream(&buffer, &length);
      if (!stream) allocation_failure("output", "run_in_memory()");
      const std::string failures = write_results(settings, stream);
      result.output.assign(buffer, length);
      if (!failures.empty()) fail(failures);
    }
  } catch (run_failure& failure) {
    result.status = 1;
    result.message = std::move(failure.message);
  }
  std::free(buffer);
  reset_records();
  return result;
}

}  // namespace vesk

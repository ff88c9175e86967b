/*
 * Turns the parameter and run-state records into the settings that the search, regrouping, filter,
 * sort and output stages read. The calls depend on each other: start-up values go in before the
 * command line is parsed, chaining distances before the files are loaded, and the run settings
 * after the statistics and the chunk schedule. The small-chunk index comes last, because it reads
 * both the finished settings and the schedule.
 */
#include "driver/settings.h"

#include "core/tables.h"
#include "driver/validation.h"
#include "output/formats.h"
#include "stats/seed_stats.h"
#include "stats/substitution.h"

namespace vesk {

namespace {

// Copies no sequence: the view is built from pointers into the record's buffers and vectors, so
// these must not be resized or freed while a view is in use. `size` leaves out the N padding,
// which is added after the size is recorded.
sequence_view file_view(const std::uint8_t* codes, int size, int nbchunks, const std::vector<int>& sizes,
                        const std::vector<int>& starts, const std::vector<std::string>& names) {
  return {codes, size, nbchunks, sizes.data(), starts.data(), names.data()};
}

search_settings derive_search(const parameter_record& p, const run_state_record& v, const alignment_scoring& sc) {
  search_settings s;
  s.scoring = sc;
  s.bridge_bounds = make_bridge_bound_table(sc);
  s.xdrop = p.gp_xdrop;
  s.rho = v.gv_rho;
  s.rho_delta = v.gv_rho_delta;
  s.max_abs_cost = p.gp_max_abs_cost;
  s.entropy_limit = p.gp_entropy;
  s.max_output = p.gp_max_output;
  s.tandem = p.gp_tandem;
  s.hit_criterion = p.gp_hit_criterion;
  s.trim = p.gp_trim;
  s.min_span = p.gp_motif_min_span;
  s.listed_slices = listed_slicing_for(p.gp_threads);
  // One mask is compiled into every seed, so all of them treat lowercase letters alike.
  const code_mask mask = seed_code_mask(p.gp_lowercase != 0);
  for (int k = 0; k < p.gp_motif_count; ++k) s.seeds.push_back(compile_seed(p.gp_motif[k], mask));
  initialise_deltashift(v.gv_delta, s.delta_shift);
  return s;
}

}  // namespace

void set_start_up_values(parameter_record& p) {
  p.gp_sort_criterion = gv_sort_criteria[0];
  p.gp_chunk_key = gv_chunk_keys[7];
  p.gp_matrix = int_directtable(32, 32);
  build_matrix_from_costs(p.gp_matrix, p.gp_costs, p.gp_max_abs_cost);
}

void derive_chaining_distances(parameter_record& p, run_state_record& v) {
  p.gp_mutation_rate = p.gp_mutation_pct * 0.01;
  p.gp_alpha = p.gp_alpha_pct * 0.01;
  p.gp_indel_rate = p.gp_indel_pct * 0.01;
  v.gv_rho = compute_rho(p);
  // Fails on a negative rho before delta and the sum below are computed from it.
  check_chaining_distance(p, v.gv_rho);
  v.gv_delta = compute_delta(p.gp_indel_rate, v.gv_rho, p.gp_alpha);
  v.gv_rho_delta = v.gv_rho + v.gv_delta + 1;
}

run_settings derive_run_settings(const parameter_record& p, const run_state_record& v) {
  run_settings s;
  s.first = file_view(v.gv_data1, v.gv_size1, v.gv_nbchunks1, v.gv_chunksize1, v.gv_chunkstart1, v.gv_chunkname1);
  s.first_reverse = v.gv_data_rev;
  s.second = file_view(v.gv_data2, v.gv_size2, v.gv_nbchunks2, v.gv_chunksize2, v.gv_chunkstart2, v.gv_chunkname2);
  // One file of three chunks sets one_file but not self_scans.
  s.self_scans = v.gv_nb_files == 1 && v.gv_nbchunks1 == 1;
  s.one_file = v.gv_nb_files == 1;

  const alignment_scoring sc{p.gp_matrix, p.gp_gap_open, p.gp_gap_extend, v.gv_delta};
  s.search = derive_search(p, v, sc);

  s.regroup.window_min = p.gp_window_min;
  s.regroup.window_max = p.gp_window_max;
  s.regroup.window_coef = p.gp_window_coef;
  s.regroup.gap_open = p.gp_gap_open;
  s.regroup.gap_extend = p.gp_gap_extend;
  s.regroup.max_abs_cost = p.gp_max_abs_cost;
  s.regroup.delta = v.gv_delta;
  s.regroup.second_size = v.gv_size2;

  s.filter.scoring = sc;
  s.filter.entropy_limit = p.gp_entropy;
  s.filter.word_prob = v.gv_word_prob;
  s.filter.second = s.second;

  s.sort.criterion = p.gp_sort_criterion;
  s.sort.chunk_key = p.gp_chunk_key;
  s.sort.mode = p.gp_sort_mode;
  s.sort.context = {v.gv_chunksize1.data(), v.gv_nbchunks2};

  // A format given by name wins over the display number. The result is tested for null before its
  // naming preference is read.
  s.display.format = p.gp_format.empty() ? format_for_display(p.gp_display) : format_named(p.gp_format);
  // The other stages never print a name: only the output's views take the first words.
  const bool first_words = p.gp_names == 0 ? s.display.format && s.display.format->first_word_names : p.gp_names == 1;
  s.display.max_output = p.gp_max_output;
  // K and lambda are final only after derive_statistics, which computes them when both are still
  // negative.
  s.display.K = p.gp_K;
  s.display.lambda = p.gp_lambda;
  s.display.selected_chunk = p.gp_select_chunk != 0;
  s.display.first = s.first;
  s.display.first_reverse = s.first_reverse;
  s.display.second = s.second;
  if (first_words) {
    s.display.first.chunk_names = v.gv_chunkid1.data();
    s.display.second.chunk_names = v.gv_chunkid2.data();
  }
  s.display.scoring = sc;
  s.display.program_version = vesk_version;
  s.display.command_line = p.gp_command_line;

  s.overview.dotplot_path = p.gp_dotplot_file;
  s.overview.summary_path = p.gp_summary_file;
  s.overview.first = s.first;
  s.overview.second = s.second;
  // Bounds are 0-based and half-open: -S 3 gives 2 to 3, and no selection gives 0 to the chunk
  // count.
  s.overview.first_begin = p.gp_select_chunk > 0 ? p.gp_select_chunk - 1 : 0;
  s.overview.first_end = p.gp_select_chunk > 0 ? p.gp_select_chunk : v.gv_nbchunks1;
  // A chunk range replaces the bounds above, as it does in the schedule: chunks 5 to 8 become 4 to
  // 8.
  if (p.gp_chunks_first > 0) {
    s.overview.first_begin = p.gp_chunks_first - 1;
    s.overview.first_end = p.gp_chunks_last;
  }
  s.overview.first_file = p.gp_file[0];
  s.overview.second_file = p.gp_file[v.gv_nb_files == 2 ? 1 : 0];
  s.overview.options = p.gp_given_options;
  return s;
}

void index_for_small_chunks(run_settings& s, const run_state_record& v) {
  if (s.self_scans) return;
  // Building the index is one pass over the second file's windows, as scanning it once is: it
  // pays only when two chunks or more read it. It holds about 6 bytes per window and seed while
  // it is built, so a large second file is scanned chunk by chunk instead, with the same hits,
  // rather than held several times over in memory.
  constexpr double index_bytes_per_window = 6;
  constexpr double most_index_bytes = 1024.0 * 1024 * 1024;
  // The product is taken in double, so it cannot overflow an int. With 100,000,000 letters, one
  // seed needs 600,000,000 bytes and passes, while two need 1,200,000,000 and exceed the limit of
  // 1,073,741,824.
  if (index_bytes_per_window * static_cast<double>(s.second.size) * static_cast<double>(s.search.seeds.size()) >
      most_index_bytes)
    return;
  int readers = 0;
  // Counting stops at the second reader, which already settles the choice. A schedule of one chunk
  // therefore never builds the index.
  for (int k = v.gv_chunk_next; k < v.gv_chunk_end && readers < 2; ++k)
    if (chunk_reads_second_index(s.search, v.gv_chunksize1[k])) ++readers;
  if (readers >= 2) s.second_windows = std::make_shared<const second_index>(index_second_sequence(s.search, s.second));
}

}  // namespace vesk

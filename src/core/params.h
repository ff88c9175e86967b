// The two records of a run: the parameter record (options, costs, seeds, matrix,
// Karlin-Altschul parameters) and the run-state record (derived values, sequences,
// composition, schedule, results, workers).
//
// The process keeps one of each, written on the main thread only: defaults, then the command
// line, then the derivations of the main driver. The stages do not read them: the driver
// derives from them the settings each stage reads and hands those down before any worker
// starts, so nothing here is written while workers run except the progress counters, each
// under its own mutex.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/code_buffer.h"

namespace vesk {

struct MA;
struct feature;

// What a sort key may read besides the record: the first file's chunk sizes (the distance of
// a forward record to its chunk's end) and the second file's chunk count (the key of a pair
// of chunks).
struct sort_context {
  const int* chunk_sizes1 = nullptr;
  int nbchunks2 = 0;
};

// A sort criterion or chunk key: maps an alignment record to an int key (higher sorts first).
using sort_key_fn = int (*)(const MA&, const sort_context&);

inline constexpr char vesk_version[] = "1.14";

inline constexpr int max_seed_patterns = 32;
// File names are kept in fixed fields of this many bytes, terminating NUL included.
inline constexpr std::size_t max_file_name_bytes = 16384;

struct parameter_record {
  // Cost presets of -M: match, transversion, transition, other; and gap open, extend.
  int gp_cost_presets[5][4] = {
      {1, -3, -2, -3}, {2, -3, -2, -3}, {3, -3, -2, -3}, {5, -4, -3, -4}, {5, -4, -2, -4}};
  int gp_gap_presets[5][2] = {{-8, -2}, {-12, -4}, {-16, -4}, {-16, -4}, {-16, -4}};

  // Current scoring (preset 3).
  int gp_gap_open = -16;
  int gp_gap_extend = -4;
  int gp_costs[4] = {5, -4, -3, -4};
  int** gp_matrix = nullptr;  // 32 x 32, [first-file code][second-file code]
  int gp_matrix_given = 0;
  int gp_matrix_preset = 3;
  int gp_max_abs_cost = 0;  // running maximum of |cell| over every build; never lowered
  double gp_K = -1.0;       // negative: computed by the main driver
  double gp_lambda = -1.0;

  // Search parameters.
  int gp_xdrop = 25;
  double gp_trim = 0.001;
  int gp_mutation_pct = 25;
  double gp_mutation_rate = 0.25;
  int gp_indel_pct = 8;
  double gp_indel_rate = 0.08;
  int gp_alpha_pct = 5;
  double gp_alpha = 0.05;
  int gp_hit_criterion = 2;
  int gp_reverse = 2;
  int gp_display = 1;
  int gp_max_output = 1000000;
  int gp_tandem = 16;
  int gp_lowercase = 0;
  double gp_entropy = 2.8;
  double gp_evalue = 10.0;
  int gp_window_min = 64;
  int gp_window_max = 65536;
  double gp_window_coef = 16.0;
  int gp_sort = 70;
  sort_key_fn gp_sort_criterion = nullptr;  // entry 0 of gv_sort_criteria, set at start-up
  int gp_sort_mode = 7;
  sort_key_fn gp_chunk_key = nullptr;  // entry 7 of gv_chunk_keys, set at start-up
  int gp_select_chunk = 0;
  // --threads: the threads the search may run at once; 0 until the run sets the cores this
  // process may use.
  int gp_threads = 0;
  std::string gp_file[2];  // "-" names standard input
  // --format: a format of the output table by its name; empty for the format of -d.
  std::string gp_format;
  // --names: 0 lets the format choose, 1 takes the first word of each header line, 2 the
  // whole line.
  int gp_names = 0;
  // The arguments as typed, separated by blanks: SAM's @PG line records them.
  std::string gp_command_line;
  std::string gp_output_file;  // -o; empty: standard output

  // Seed patterns, kept ordered by span (entry 0 has the smallest span).
  std::string gp_motif[max_seed_patterns] = {"###-#@-##@##", "###--#-#--#-###"};
  int gp_motif_span[max_seed_patterns] = {12, 15};
  int gp_motif_bitweight[max_seed_patterns] = {18, 18};
  int gp_motif_min_span = 12;
  int gp_motif_max_span = 15;
  int gp_motif_count = 2;

  // Around the search, for a person reading the results.
  std::string gp_dotplot_file;    // --dotplot: the reported alignments drawn as SVG; empty: none
  std::string gp_summary_file;    // --summary: one line per pair of records that share alignments
  int gp_quiet = 0;               // --quiet: no progress dots, no progress messages, no reports
  int gp_progress = 0;            // --progress: a labelled progress line instead of the dots
  std::string gp_given_options;   // the options as typed (without file names), for the dot plot's title

  // Beyond one machine: a run over part of the first file, and the merge of such runs.
  int gp_chunks_first = 0;  // --chunks A-B: first-file records A to B (1-based); 0: every record
  int gp_chunks_last = 0;
  int gp_shard_output = 0;                  // --format shard: the lossless intermediate for --merge
  std::vector<std::string> gp_merge_files;  // --merge: shard files to merge instead of searching
};

struct run_state_record {
  // Derived at start-up.
  int gv_rho = 0;
  int gv_delta = 0;
  int gv_rho_delta = 0;
  int gv_nb_files = 0;

  // Sequences and chunk tables. With one file the second-file fields share the first-file
  // buffers (gv_data2 == gv_data1): the self-comparison tests rely on that identity.
  code_buffer gv_storage1, gv_storage2;
  std::vector<std::uint8_t> gv_storage_rev;
  const std::uint8_t* gv_data1 = nullptr;
  const std::uint8_t* gv_data2 = nullptr;
  const std::uint8_t* gv_data_rev = nullptr;  // null when gp_reverse is 0
  int gv_size1 = 0, gv_size2 = 0;
  int gv_nbchunks1 = 0, gv_nbchunks2 = 0;
  std::vector<std::string> gv_chunkname1, gv_chunkname2;
  std::vector<std::string> gv_chunkid1, gv_chunkid2;  // the first word of each header line
  std::vector<int> gv_chunksize1, gv_chunksize2;
  std::vector<int> gv_chunkstart1, gv_chunkstart2;
  int gv_count1[4] = {0, 0, 0, 0};
  int gv_count2[4] = {0, 0, 0, 0};
  // gv_trinuc[0] is the first file's table, gv_trinuc[1] the second's: one contiguous block
  // of 128 counts, as the word-pair probabilities read them.
  int gv_trinuc[2][64] = {};

  // Statistics tables.
  double gv_freq[2][4] = {};
  double gv_pair_prob[4][4] = {};
  double** gv_word_prob = nullptr;  // 64 x 64
  std::vector<int> gv_dots;         // progress dots per first-file chunk

  // Chunk schedule, results and workers.
  long long gv_time = 0;  // start of the search, then the elapsed wall-clock seconds
  int gv_chunk_next = 0;
  int gv_chunk_end = 0;
  MA* gv_result_head = nullptr;
  MA* gv_result_tail = nullptr;
  feature* gv_feature[4] = {nullptr, nullptr, nullptr, nullptr};
  int gv_progress[6] = {0, 0, 0, 0, 0, 0};
  std::mutex gv_mutex[6];
};

}  // namespace vesk

/*
 * Builds each closing report as one string and hands it to write_error_text() in a single call at
 * the end. The parameter report describes the input files, seeds, scoring and rates straight from
 * the two records passed in. The statistics report first reduces each worker's feature record to
 * plain counters and seconds, then prints them in blocks that pair a forward and a reverse worker
 * with their total. The records are only read, and no state is kept between the two calls.
 */
#include "output/reports.h"

#include <cassert>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/feature.h"
#include "core/messages.h"
#include "core/params.h"

namespace vesk {

namespace {

// Entries 1 and 2 of a file's frequencies are fractions of one: 0.20 and 0.21 give 41. File 0 is
// the first file, file 1 the second.
double gc_percent(const run_state_record& v, int file) { return (v.gv_freq[file][1] + v.gv_freq[file][2]) * 100.0; }

// The line after "  DNA file : " or "  first DNA file : ".
void append_first_file_line(std::string& out, const parameter_record& p, const run_state_record& v) {
  int selected = p.gp_select_chunk;
  // A chunk range takes precedence over a single selected chunk, and the early return keeps the
  // description to one line.
  if (p.gp_chunks_first > 0) {
    // The statistics are those of the whole file, so its size stays the one shown.
    append_format(out, "\"%s\", %d chunk(s), searched chunks: %d-%d (overall size : %d bp, GC: %2.2f%%)\n",
                  p.gp_file[0].c_str(), v.gv_nbchunks1, p.gp_chunks_first, p.gp_chunks_last, v.gv_size1,
                  gc_percent(v, 0));
    return;
  }
  if (selected == 0) {
    append_format(out, "\"%s\", %d chunk(s), (overall size : %d bp, GC: %2.2f%%)\n", p.gp_file[0].c_str(),
                  v.gv_nbchunks1, v.gv_size1, gc_percent(v, 0));
    return;
  }
  // The driver has refused a selection beyond the last chunk before any report runs.
  assert(selected <= static_cast<int>(v.gv_chunksize1.size()));
  // Selections count from 1 but the sizes from 0, so chunk 3 reads gv_chunksize1[2].
  append_format(out, "\"%s\", %d chunk(s), selected chunk: %d (size : %d bp, GC: %2.2f%%)\n",
                p.gp_file[0].c_str(), v.gv_nbchunks1, selected, v.gv_chunksize1[selected - 1],
                gc_percent(v, 0));
}

// What the statistics report reads of one worker; a missing record reads as all zeros.
struct worker_figures {
  // Indexed by counter_index, whose ten names must stay within this size.
  std::int64_t counters[10] = {};
  double seconds[4] = {};
};

enum counter_index {
  keys_removed,
  single_hits,
  single_hit_tests,
  single_hit_exts,
  chains_built,
  align_tested,
  align_detected,
  grouping_tests,
  align_linked,
  align_postpros
};

// Flattens one worker's record so that append_block() can index it. The early return for a null
// feature lets a block be printed when one worker of the pair is absent.
worker_figures figures_of(const feature* f) {
  worker_figures w;
  if (!f) return w;
  w.counters[keys_removed] = f->keys_removed;
  w.counters[single_hits] = f->single_hits;
  w.counters[single_hit_tests] = f->single_hit_tests;
  w.counters[single_hit_exts] = f->single_hit_exts;
  w.counters[chains_built] = f->chains_built;
  w.counters[align_tested] = f->align_tested;
  w.counters[align_detected] = f->align_detected;
  w.counters[grouping_tests] = f->grouping_tests;
  w.counters[align_linked] = f->align_linked;
  w.counters[align_postpros] = f->align_postpros;
  // The order of the four stages must match the labels in append_block(), which pairs them by
  // index.
  const std::int64_t ticks[4] = {f->time_preproc, f->time_chain, f->time_align, f->time_postproc};
  // With CLOCKS_PER_SEC at 1000000, 2500000 ticks become 2.5 seconds.
  for (int i = 0; i < 4; ++i) w.seconds[i] = static_cast<double>(ticks[i]) / CLOCKS_PER_SEC;
  return w;
}

void append_counter(std::string& out, const char* label, const worker_figures& f, const worker_figures& r,
                    counter_index i) {
  std::int64_t a = f.counters[i], b = r.counters[i];
  append_format(out, "  %s =   f:%9" PRId64 "   r:%9" PRId64 "   total:%9" PRId64 " \n", label, a, b, a + b);
}

// Appends the counters of one forward and reverse pair, then the cpu time of its four stages. The
// percentages are shares of this block's own time, not of the whole run.
void append_block(std::string& out, const parameter_record& p, const feature* forward, const feature* reverse) {
  worker_figures f = figures_of(forward), r = figures_of(reverse);
  // Criterion 1 adds the two single-hit lines below and changes the label of the second stage; the
  // figures themselves are read the same way.
  bool single_hit_mode = p.gp_hit_criterion == 1;

  out += "  ----\n";
  append_counter(out, "# keys removed    ", f, r, keys_removed);
  out += "  -\n";
  append_counter(out, "# single hit      ", f, r, single_hits);
  if (single_hit_mode) {
    append_counter(out, "# single hit tests", f, r, single_hit_tests);
    append_counter(out, "# single hit ext.s", f, r, single_hit_exts);
  }
  append_counter(out, "# chains built    ", f, r, chains_built);
  append_counter(out, "# align. tested   ", f, r, align_tested);
  append_counter(out, "# align. detected ", f, r, align_detected);
  out += "  -\n";
  append_counter(out, "# grouping tests  ", f, r, grouping_tests);
  append_counter(out, "# align. linked   ", f, r, align_linked);
  append_counter(out, "# align. postpros ", f, r, align_postpros);
  out += "  ----\n";

  double all = 0;
  for (int i = 0; i < 4; ++i) all += f.seconds[i] + r.seconds[i];
  // The small addend keeps an idle block at 0% instead of dividing by zero.
  all += 0.000001;
  const char* labels[4] = {"pre-proc.", single_hit_mode ? "ch./h.(+)" : "chain.(+)", "align.(-)", "post-pro."};
  for (int i = 0; i < 4; ++i) {
    double both = f.seconds[i] + r.seconds[i];
    // The cast drops the fraction, so the shares need not add up to 100: three equal stages and an
    // idle one show 33% three times and 0%. Because of the addend, a stage that took all 5 seconds
    // shows 99%.
    long share = static_cast<long>(both / all * 100.0);
    append_format(out, "  %s cpu-time =   f:%8.2fs   r:%8.2fs   total:%8.2fs [%ld%%]\n", labels[i], f.seconds[i],
                  r.seconds[i], both, share);
  }
}

}  // namespace

void parameter_report(const parameter_record& p, const run_state_record& v) {
  std::string out = "\n";
  out.append(79, '-');
  out += '\n';
  // A count other than 2 prints the single-file heading and leaves out gp_file[1] and its figures.
  if (v.gv_nb_files == 2) {
    out += "  first DNA file : ";
    append_first_file_line(out, p, v);
    append_format(out, "  second DNA file : \"%s\"  %d chunk(s), (overall size : %d bp,  GC: %2.2f%%)\n\n",
                  p.gp_file[1].c_str(), v.gv_nbchunks2, v.gv_size2, gc_percent(v, 1));
  } else {
    out += "  DNA file : ";
    append_first_file_line(out, p, v);
  }

  out += "* Parameters\n";
  for (int i = 0; i < p.gp_motif_count; ++i)
    append_format(out, "  seed[%d]: pattern = \"%s\", weight = %d bits, span = %d bases\n", i,
                  p.gp_motif[i].c_str(), p.gp_motif_bitweight[i], p.gp_motif_span[i]);
  append_format(out, " original substitution costs (match,mismatch,transition,other) = %d,%d,%d,%d\n",
                p.gp_costs[0], p.gp_costs[1], p.gp_costs[2], p.gp_costs[3]);
  for (int row = 0; row < 4; ++row) {
    const int* cells = p.gp_matrix[row];
    append_format(out, "\t%2d,%2d,%2d,%2d\n", cells[0], cells[1], cells[2], cells[3]);
  }
  append_format(out, "  gap costs (open,extend) = %d,%d\n", p.gp_gap_open, p.gp_gap_extend);
  append_format(out, "  x-drop cost = %d\n", p.gp_xdrop);
  append_format(out, "  mutation rate = %d%%\n", p.gp_mutation_pct);
  append_format(out, "  indels rate = %d%%\n", p.gp_indel_pct);
  append_format(out, "  tolerance  = %d%%\n", p.gp_alpha_pct);
  write_error_text(out.c_str());
}

void statistics_report(const parameter_record& p, const run_state_record& v) {
  std::string out = "* Statistical parameters\n";
  append_format(out, "  lambda = %g\n", p.gp_lambda);
  append_format(out, "  K      = %g\n", p.gp_K);
  append_format(out, "  rho    = %d\n", v.gv_rho);
  append_format(out, "  delta  = %d\n", v.gv_delta);
  // Entries 0 and 1 are the forward and reverse workers, in the order append_block() takes them.
  append_block(out, p, v.gv_feature[0], v.gv_feature[1]);
  // Entries 2 and 3 never get work; their block stands only in the all-chunks run.
  if (p.gp_select_chunk == 0) append_block(out, p, v.gv_feature[2], v.gv_feature[3]);
  append_format(out, "     real-time spent = %llds\n", v.gv_time);
  write_error_text(out.c_str());
}

}  // namespace vesk

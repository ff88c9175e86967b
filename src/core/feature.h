// The work record of one search worker: its chunk and strand, its threshold, its chains and
// alignments, its work buffers, the state of its regrouping sweep, its processor times and
// the counters of the statistics report. Four are created at start-up and reused for every
// chunk; entries 0 and 1 of gv_feature are the forward and reverse worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/diagonal_tables.h"
#include "core/sweep_records.h"
#include "core/records.h"
#include "core/task_thread.h"

namespace vesk {

struct feature {
  const std::uint8_t* data = nullptr;  // the indexed chunk on this worker's strand
  int size = 0;
  int reverse = 0;
  int diag_offset = 0;
  // Extension rows. initialise_aligment sets the most the work may use; the rows grow to
  // what the widest band so far needed (see extension_rows), which is a few hundred ints
  // unless a chain drifts over thousands of diagonals.
  std::vector<int> buffer01;
  std::size_t buffer01_limit = 0;
  int dots = 1;        // progress dots printed for the current chunk
  int dot_budget = 0;  // progress dots the current chunk may print
  // Share of the current scan done, for --progress: written by the scan, read by the main thread.
  std::atomic<float> scan_fraction{0.0f};
  std::vector<int> MAcount;  // 32 candidate-score counters by bit length
  // The thresholds set by the -O limit during the current chunk's scan, in order; the chunk
  // loop reports them once both strands have scanned the chunk.
  std::vector<int> raised_thresholds;
  // While a scan runs, the scan and the inner assembly thread each write some fields many
  // times a second: those of one thread share no cache line with those the other reads or
  // writes, or every write would pull the line away from the other processor.
  //
  // The inner thread's line. It reads the threshold for every chain and raises it (-O) while
  // the scan may read it; it appends the alignments and counts the chains.
  alignas(64) std::atomic<int> threshold{0};
  tuple_list* tl_first = nullptr;  // set before the scan starts
  MA* ma_first = nullptr;
  MA* ma_last = nullptr;
  std::int64_t align_tested = 0;
  std::int64_t align_detected = 0;
  // The scan's line: written at every window and chain.
  alignas(64) tuple_list* tl_last = nullptr;
  int pos = 0;    // current window start on the scanned chunk
  int chunk = 0;  // scanned chunk of the second sequence
  int query_chunk = 0;

  // Processor time in microseconds (CLOCKS_PER_SEC units) charged per phase, read from the
  // clock of the thread doing the work, so that the phases of all workers add up to what the
  // process used. 64 bits: 32-bit counts wrap after half an hour of processor time.
  // clock_mark is the thread's clock at its last reading, clock_read_ns the steady clock then
  // (see charge_time). inner_ticks is what the inner assembly thread used since the owner
  // last took it (written by that thread only, read once it has been waited for).
  std::int64_t clock_mark = 0;
  std::int64_t inner_ticks = 0;
  std::int64_t clock_read_ns = 0;
  std::int64_t time_preproc = 0;
  std::int64_t time_chain = 0;
  std::int64_t time_align = 0;
  std::int64_t time_postproc = 0;

  // Report counters. 64 bits: a genome comparison makes billions of seed hits.
  std::int64_t keys_removed = 0;
  std::int64_t single_hits = 0;
  std::int64_t single_hit_tests = 0;
  std::int64_t single_hit_exts = 0;
  std::int64_t chains_built = 0;
  // Post-processing, after the scan.
  std::int64_t grouping_tests = 0;
  std::int64_t align_postpros = 0;
  std::int64_t align_linked = 0;

  // Regrouping sweep.
  int regroup_window = 0;
  int regroup_limit = 0;
  ma_list Q{};
  diag_tree T{};

  // Trinucleotide tables of the alignment being measured.
  int tri_count1[64] = {};
  int tri_count2[64] = {};
  int tri_match[64] = {};
  int** tri_joint = nullptr;  // 64 x 64

  // False when the assembly of closed chains runs on the scanning thread itself (--threads 1).
  bool inner_thread = true;
  // The assemblers of the closed chains of one pass, when there are enough chains: the inner
  // thread working on helpers[0] and helpers[1 ..] each on its own thread (its `thread`);
  // helpers_in_use of them, none below 2.
  std::vector<feature*> helpers;
  int helpers_in_use = 0;
  // The inner thread's work lists for one pass: the closed chains, and the alignments each
  // one gave (first, last), in chain order.
  std::vector<tuple*> closed_chains;
  std::vector<MA*> chain_alignments;
  // Threads that look up the seed hits of a long scan ahead of it, block by block; the first
  // enumerators_in_use of them take part.
  std::vector<std::unique_ptr<task_thread>> enumerators;
  int enumerators_in_use = 0;
  // Threads that do the neighbour search of a long scan with -c 2 (with at least one
  // enumerator) beside it, each over its own range of diagonals; bands_in_use of them.
  std::vector<std::unique_ptr<task_thread>> band_threads;
  int bands_in_use = 0;

  record_pools pools;
  diagonal_tables diagonals;  // the scan's tables, kept between chunks

  // Last, so that they are stopped first: their tasks use everything above. The worker
  // thread runs the strand worker; the inner one runs the assembly of closed chains beside
  // the scan.
  task_thread thread;
  task_thread worker_thread;
};

}  // namespace vesk

namespace vesk {

// Creates one feature record with its buffers (ends the process on allocation failure).
void InitFeature(feature*& destination);
// buffer01: at most size + 1 ints, the extension rows.
void initialise_aligment(int size, feature& f);
// The extension rows for `cells` ints (at most buffer01_limit): buffer01 grown when shorter.
// Pointers into the rows taken before are then stale.
int* extension_rows(feature& f, std::size_t cells);
// MAcount: 32 ints, all 0.
void CreateCountMA(feature& f);

// Adds the processor time of the calling thread since the last charge to `phase`. Reading a
// thread's clock is a system call; a scan of many small chunks charges its phases several
// times per chunk and would spend much of its time there. So the clock is read only when a
// millisecond of wall time (a cheap clock) has passed since its last reading, or when
// `settle` asks for it, and a charge in
// between adds nothing: the time goes to the phase charged at the next reading, each phase
// getting its share in proportion to how often it is running when that happens.
void charge_time(feature& f, std::int64_t& phase, bool settle = false);
// Starts the phase clock afresh (the time since the last charge is charged to no phase),
// unless the last reading is less than a millisecond old.
void restart_time(feature& f);
// Starts the phase clock on the calling thread, whatever thread used the feature before.
void start_clock(feature& f);
// The calling thread's processor time, in CLOCKS_PER_SEC units.
std::int64_t thread_clock();

}  // namespace vesk

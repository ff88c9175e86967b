// The statistics of one alignment record: mismatches by kind and codon position, gap
// columns, runs and letters, and the trinucleotide tables of the worker.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "stats/scoring.h"
#include "traceback/region_align.h"

namespace vesk {

struct feature;

// A triplet window holds the 2-bit values of the last three letters fed to it, the oldest
// highest, so a valid window is 0..63. The invalid mark sets bits 26..31; each feed shifts
// it two bits further out, so three feeds make the window valid again.
inline constexpr std::uint32_t triplet_invalid = 0xFC000000u;
inline constexpr std::uint32_t triplet_mask = 0xFC00003Fu;

// The three windows of one statistics pass: they flow across tuples and regions, so a
// triplet may span a boundary.
struct triplet_windows {
  std::uint32_t first = triplet_invalid;   // first-sequence letters of pair columns
  std::uint32_t second = triplet_invalid;  // second-sequence letters of pair columns
  std::uint32_t match = triplet_invalid;   // letters of consecutive matching columns
};

// The names under which the statistics report traceback warnings and allocation failures.
extern const traceback_user stats_traceback_user;

// Adds the counts of every column of `ma` into its ten statistics fields and into the four
// trinucleotide tables of `f`; the caller zeroes both first.
void alignment_statistics(const alignment_scoring& sc, const std::uint8_t* codes1,
                          const std::uint8_t* codes2, MA& ma, feature& f);

// The region passes of alignment_statistics: each re-aligns one region and applies the pair
// or gap step to each of its columns.
void left_alignment_SG_stats_Border(const alignment_scoring& sc, const region_ref& reg,
                                    triplet_windows& w, MA& ma, feature& f);
void alignment_SG_stats_Border_noflush(const alignment_scoring& sc, const region_ref& reg,
                                       triplet_windows& w, MA& ma, feature& f);
void right_alignment_SG_stats_Border(const alignment_scoring& sc, const region_ref& reg,
                                     triplet_windows& w, MA& ma, feature& f);

// The pair step over the `length` columns of a tuple starting at start1 / start2.
void stats_tuple_walk(const std::uint8_t* codes1, const std::uint8_t* codes2, int start1,
                      int start2, int length, triplet_windows& w, MA& ma, feature& f);

}  // namespace vesk

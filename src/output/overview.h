// The whole result seen at once: the dot plot and the summary are drawn from every reported
// alignment together, after the main format has written them one by one. This is what they
// read of each alignment, taken from its record view so that the identity and the length are
// exactly those of the BLAST-like format.
#pragma once

#include <string>
#include <vector>

#include "core/sequences.h"

namespace vesk {

struct record_view;

struct reported_alignment {
  int query_chunk;    // record of the first file
  int subject_chunk;  // record of the second file
  // Spans on the forward strand of each record, 0-based, end excluded. A reverse alignment
  // pairs begin1 with end2 and end1 with begin2.
  int begin1, end1;
  int begin2, end2;
  bool reverse;
  double identity;   // percent, as -d 2 prints it before rounding
  long long length;  // alignment columns, as -d 2 prints them
};

reported_alignment reported_of(const record_view& r);

// What the dot plot and the summary read besides the alignments.
struct overview_settings {
  std::string dotplot_path;  // empty: no dot plot
  std::string summary_path;  // empty: no summary
  sequence_view first;
  sequence_view second;
  // The searched records of the first file: all of them, or the one that -S selects.
  int first_begin = 0;
  int first_end = 0;
  std::string first_file;   // the file names as given
  std::string second_file;  // the first one again for a comparison of a file with itself
  std::string options;      // the options as typed, for the dot plot's title

  bool wanted() const { return !dotplot_path.empty() || !summary_path.empty(); }
};

}  // namespace vesk

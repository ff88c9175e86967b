// The summary of a comparison, the figures genome comparisons are reported in: for each pair of
// records that share at least one reported alignment, how many letters of each record are
// aligned, the share of each record this covers, the identity and the number of alignments;
// then the same over the two files.
//
// Aligned letters are the union of the alignments' spans on a record, so that letters covered
// by overlapping alignments count once. The identity is the mean of the BLAST-like format's
// identities weighted by its alignment lengths: sum(identity x length) / sum(length).
#pragma once

#include <vector>

#include "output/overview.h"
#include "output/writer.h"

namespace vesk {

struct match_totals {
  long long aligned1 = 0;  // letters of the first side within an alignment
  long long aligned2 = 0;
  double identity_length = 0;  // sum of identity x length
  long long length = 0;        // sum of alignment lengths
  long long alignments = 0;
};

struct pair_summary {
  int query_chunk;
  int subject_chunk;
  match_totals totals;
};

struct match_summary {
  std::vector<pair_summary> pairs;  // by first-file record, then second-file record
  match_totals total;               // over every record of both files
};

match_summary summarise(const std::vector<reported_alignment>& alignments);

// A header line, one line per pair, then the total line, which names the two files.
void write_summary(const overview_settings& s, const match_summary& summary, output_writer& out);

}  // namespace vesk

// The columns of an alignment as the formats that spell them out (SAM, PAF, MAF) need them:
// runs of one operation, tiling the record's span exactly on both sequences, so that a CIGAR
// consumes len1 letters of the first sequence and len2 of the second.
#pragma once

#include <cstdint>
#include <vector>

#include "core/records.h"
#include "stats/scoring.h"

namespace vesk {

// The CIGAR letters: '=' same base, 'X' different bases, 'I' a first-sequence letter against
// a gap, 'D' a second-sequence letter against a gap (the second file being the reference).
enum class column_op : char { match = '=', mismatch = 'X', insertion = 'I', deletion = 'D' };

struct column_run {
  column_op op;
  int length;

  bool operator==(const column_run&) const = default;
};

// Whether two codes count as the same base in the formats read by SAM and PAF tools: case is
// dropped and U reads as T, and N matches nothing, not even N, as samtools counts NM (the
// alignment statistics of the other formats count N against N as a match).
bool same_base(std::uint8_t a, std::uint8_t b);

// The columns of `ma`, replacing the contents of `runs`. codes1 and codes2 are the record's
// first- and second-sequence codes (its strand and chunks). The columns are those of the
// alignment display; letters of the span that no column carries (a border region skipped
// for having no letters on one side) become gap columns where they stand, and a column
// that would spell a letter a second time (tuples overlapping on one sequence) keeps only
// its other letter, so that the runs always tile the span.
void collect_column_runs(const alignment_scoring& sc, const std::uint8_t* codes1, const std::uint8_t* codes2,
                         const MA& ma, std::vector<column_run>& runs);

struct column_counts {
  int matches = 0;
  int mismatches = 0;
  int insertions = 0;  // first-sequence letters against gaps
  int deletions = 0;   // second-sequence letters against gaps
  int columns() const { return matches + mismatches + insertions + deletions; }
  int edits() const { return mismatches + insertions + deletions; }
};

column_counts count_columns(const std::vector<column_run>& runs);

}  // namespace vesk

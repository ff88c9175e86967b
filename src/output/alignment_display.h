// The text of one alignment (format 1): blocks of at most 80 columns, each a ruler of
// first-sequence positions, the first-sequence letters, the match markers, the
// second-sequence letters and a ruler of second-sequence positions, then an empty line.
#pragma once

#include <cstdint>

#include "core/records.h"

namespace vesk {

// Writes every column of `ma` and flushes the last block. codes1 and codes2 are the record's
// first- and second-sequence codes (its strand and chunks).
void display_alignment(const std::uint8_t* codes1, const std::uint8_t* codes2, const MA& ma);

// Appends one column; ch1 or ch2 is '-' for a gap and its position is then not used. p1 and
// p2 are the 1-based forward-strand positions the rulers show. Flushes a full block.
void write_column(char ch1, int p1, char marker, char ch2, int p2);
// Writes the current block when it holds a column, then clears it.
void flush_block();

// '|' for equal letters, ':' for a transition, '.' for any other mismatch.
char pair_marker(std::uint8_t a, std::uint8_t b);

}  // namespace vesk

// The text of one alignment (format 1): blocks of at most 80 columns, each a ruler of
// first-sequence positions, the first-sequence letters, the match markers, the
// second-sequence letters and a ruler of second-sequence positions, then an empty line.
#pragma once

#include <cstdint>

#include "core/records.h"
#include "output/writer.h"
#include "stats/scoring.h"

namespace vesk {

// The block being filled, written through `out`.
class alignment_text {
 public:
  explicit alignment_text(output_writer& out) : out_(out) {}

  // Appends one column; ch1 or ch2 is '-' for a gap and its position is then not used. p1 and
  // p2 are the 1-based forward-strand positions the rulers show. Flushes a full block.
  void write_column(char ch1, int p1, char marker, char ch2, int p2);
  // Writes the current block when it holds a column, then clears it.
  void flush_block();

  static constexpr int block_columns = 80;

 private:
  // The five lines of the block. A NUL cell holds nothing yet, which is how a ruler tells a
  // free column from one covered by a label written further left.
  struct text_block {
    char ruler1[84];
    char letters1[84];
    char markers[84];
    char letters2[84];
    char ruler2[84];
    int columns;
  };

  output_writer& out_;
  text_block block_{};
};

// Writes every column of `ma` and flushes the last block. codes1 and codes2 are the record's
// first- and second-sequence codes (its strand and chunks), size1 the length of its first-file
// chunk, from which a reverse record's ruler counts down.
void display_alignment(output_writer& out, const alignment_scoring& sc, const std::uint8_t* codes1,
                       const std::uint8_t* codes2, const MA& ma, int size1);

// '|' for equal letters, ':' for a transition, '.' for any other mismatch.
char pair_marker(std::uint8_t a, std::uint8_t b);

}  // namespace vesk

// The last four PSL columns of an alignment: its gap-free blocks (count, sizes, first- and
// second-sequence starts).
#pragma once

#include <cstdint>
#include <vector>

#include "core/records.h"
#include "output/writer.h"
#include "stats/scoring.h"

namespace vesk {

// Column modes of psl_blocks.
enum psl_mode : int { psl_q_starts = 1, psl_t_starts = 2, psl_block_sizes = 3, psl_block_count = 4 };

// One gap-free block: its start on each sequence (the record's coordinates: a reverse
// record's first-sequence starts lie on the reverse complement) and its number of pairs.
struct psl_block {
  int q_start;
  int t_start;
  int size;

  bool operator==(const psl_block&) const = default;
};

// The blocks of `ma` in alignment order, replacing the contents of `blocks`. A block begins
// at the record's left corner and after every gap run. An empty block left by a right border
// that ends with a gap is not kept: PSL readers reject a block without letters.
void collect_psl_blocks(const alignment_scoring& sc, const std::uint8_t* codes1, const std::uint8_t* codes2,
                        const MA& ma, std::vector<psl_block>& blocks);

// Writes one column of the blocks: the count ("%d") or each value followed by a comma.
void write_psl_column(output_writer& out, const std::vector<psl_block>& blocks, int mode);
// blockCount, blockSizes, qStarts and tStarts, tab-separated, then the end of the line.
void write_psl_block_columns(output_writer& out, const std::vector<psl_block>& blocks);

// One column (mode 1 to 4) of `ma` on its own; other modes walk the alignment and write nothing.
void psl_blocks(output_writer& out, const alignment_scoring& sc, const std::uint8_t* codes1,
                const std::uint8_t* codes2, const MA& ma, int mode);

}  // namespace vesk

// Tables derived from the first file once it is loaded: the reverse-complement strand of
// every chunk, in the place of that chunk, and the progress-dot budget of every chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk {

// Each chunk reverse-complemented within its own offsets: position j of chunk k on the
// reverse strand is position size - 1 - j of the forward chunk.
std::vector<std::uint8_t> CreateDataReverseComplement(const std::uint8_t* data, int size,
                                                      int nbchunks, const int* chunk_sizes,
                                                      const int* chunk_starts);

// Dots per chunk so that a whole run prints `dots_per_strand` dots (40 with both strands,
// 80 with one) in proportion to the chunk sizes.
std::vector<int> ComputeDotsTable(int nbchunks, const int* chunk_sizes, int dots_per_strand);

}  // namespace vesk

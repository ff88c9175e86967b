// Tables derived from the first file once it is loaded: the reverse-complement strand of
// every chunk, in the place of that chunk, and the progress-dot budget of every chunk.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk {

// Each chunk reverse-complemented within its own offsets: position j of chunk k on the
// reverse strand is position size - 1 - j of the forward chunk. Room is left for
// `spare_codes` more codes after them, as the reader leaves it.
std::vector<std::uint8_t> CreateDataReverseComplement(const std::uint8_t* data, int size,
                                                      int nbchunks, const int* chunk_sizes,
                                                      const int* chunk_starts, std::size_t spare_codes = 0);

// The progress dots of one strand's line over a whole run: with both strands (-r 2) the two
// workers share the line, 40 dots each; with one strand it has all 80.
inline int dots_per_strand(int reverse) { return reverse == 2 ? 40 : 80; }

// Dots per chunk so that a whole run prints `dots_per_strand` dots in proportion to the
// chunk sizes.
std::vector<int> ComputeDotsTable(int nbchunks, const int* chunk_sizes, int dots_per_strand);

// The dots of one chunk's progress line: its entry of the dots table when every chunk is
// searched (-S 0), a strand's whole line when one chunk is selected.
inline int chunk_dot_budget(int select_chunk, int reverse, const std::vector<int>& dots, int chunk) {
  return select_chunk == 0 ? dots[static_cast<std::size_t>(chunk)] : dots_per_strand(reverse);
}

}  // namespace vesk

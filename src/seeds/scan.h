// Hit scanning: index a chunk with every seed pattern, walk every window of the other
// sequence, chain the seed hits on nearby diagonals into tuple lists and hand the chains that
// can no longer grow to the inner assembly thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

struct feature;

// The indexed chunk against every chunk of the second sequence.
int Assemble(const std::uint8_t* indexed, int indexed_size, const std::uint8_t* second,
             int second_size, int nbchunks, const int* chunk_sizes, const int* chunk_starts,
             feature& f);
// One sequence against its own reverse complement (`reverse` indexed, `forward` scanned).
int AssembleSelfReverse(const std::uint8_t* reverse, const std::uint8_t* forward, int size,
                        feature& f);
// One sequence against itself.
int AssembleSelf(const std::uint8_t* sequence, int size, feature& f);

void ProgressDots(double done, double total, feature& f);

}  // namespace vesk

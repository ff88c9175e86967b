// Hit scanning: index a chunk with every seed pattern, walk every window of the other
// sequence, chain the seed hits on nearby diagonals into tuple lists and hand the chains that
// can no longer grow to the inner assembly thread.
#pragma once

#include <cstdint>

#include "core/sequences.h"
#include "seeds/search_settings.h"

namespace vesk {

struct feature;

// The indexed chunk against every chunk of the second sequence.
int Assemble(const search_settings& s, const std::uint8_t* indexed, int indexed_size,
             const sequence_view& second, feature& f);
// One sequence against its own reverse complement (`reverse` indexed, `forward` scanned).
int AssembleSelfReverse(const search_settings& s, const std::uint8_t* reverse, const std::uint8_t* forward,
                        int size, feature& f);
// One sequence against itself.
int AssembleSelf(const search_settings& s, const std::uint8_t* sequence, int size, feature& f);

// Writes the progress dots that bring f.dots up to the share done / total of f.dot_budget, and
// records that share for the progress line.
void ProgressDots(double done, double total, feature& f);

}  // namespace vesk

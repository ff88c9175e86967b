// SegmentScore on 512-bit vectors, sixteen letter pairs at a time. Most tuples pair only the
// four bases, whose sixteen scores fit one register; a block holding any other code (N, an
// ambiguity code, a soft-masked letter) is scored one pair at a time. The sums are the plain
// loop's; the tests compare the two.
#pragma once

#include <cstdint>

#include "extend/avx512.h"

namespace vesk {

// Sum over i < n of cells[32 * second[i] + first[i]], for a 32 by 32 table of scores in one
// block; 0 when n < 1.
int segment_score_avx512(const int* cells, const std::uint8_t* first, const std::uint8_t* second, int n);

}  // namespace vesk

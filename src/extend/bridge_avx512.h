// GapScore's banded programme on 512-bit vectors: a whole row of the band in three
// registers instead of a loop over its cells. It computes every cell exactly as the plain
// kernel in xdrop.cpp does (the same recurrences, the same trimming of the band's edges, the
// same values in trimmed and unusable cells), so GapScore takes whichever runs; the tests
// compare the two on random gaps and on the gaps of real chains.
#pragma once

#include <cstdint>

#include "extend/avx512.h"
#include "stats/scoring.h"

namespace vesk {

// GapScore(sc, seq1, e1, g1, seq2, e2, g2, bound) into `result`; false, with nothing computed,
// when the band is too wide for the registers (more than 15 diagonals on one side of the
// start diagonal, or more than 31 on the other side counting the gap's skew) or a gap cost
// is so large that sums of minus infinity could leave the int range.
bool gap_score_avx512(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1,
                      const std::uint8_t* seq2, int e2, int g2, int bound, int& result);

}  // namespace vesk

// The greedy walks with their later passes side by side in a 512-bit register. Every pass
// after the first starts from the state the passes before it leave, and a pass that does not
// raise the best leaves that state as it was; so from any state the passes still to come can
// all be walked at once, and the first of them (in pass order) that raises the best, or that
// reaches the end of the room, is the one the plain walk would act on: its result is taken,
// the passes after it are walked again from the new state. Each walk ends with the plain
// walk's best score and ends; the tests compare the two on random and real inputs.
#pragma once

#include <cstdint>

#include "extend/avx512.h"
#include "stats/scoring.h"

namespace vesk {

// ExtendRightGreedy and ExtendLeftGreedy; false, with nothing changed, when delta is above 7
// (the window of 2 delta + 1 letters that the passes read at one step then passes 16).
bool extend_right_greedy_avx512(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                                const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                                int& end2);
bool extend_left_greedy_avx512(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                               const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                               int& start2);

}  // namespace vesk

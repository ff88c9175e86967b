// A cheap upper bound of GapScore. Most bridges the assembly computes join two unrelated runs
// and only their comparison with the weaker run matters; a bound at or below the value the
// caller compares with settles that comparison without the exact programme. The bound is the
// same programme over the whole band with no floor: the floor and the trimming of the band's
// edges only ever remove paths, so the plain band's best end-to-end score is never below
// GapScore's end cell. Without the floor no cell waits on its row's edges, so the band is
// swept one anti-diagonal at a time, each cell reading only the two anti-diagonals before it:
// no sweep along a row, half the dependent steps of a row per anti-diagonal.
#pragma once

#include <cstdint>

#include "extend/avx512.h"
#include "stats/scoring.h"

namespace vesk {

// The matrix folded into at most 8 classes of codes: codes whose rows and columns are equal
// share a class, and once 7 classes are taken every other code falls into the eighth, whose
// scores are the largest of its members' (an upper bound may only ever round up). Scores are
// 16-bit: a matrix with a score above `largest_score` has no table (`usable` false).
struct bridge_bound_table {
  static constexpr int largest_score = 1000;
  bool usable = false;
  int sigma_max = 0;                 // largest score of the table, at least 0
  std::int16_t gap_open = 0;         // the gap costs held in 16 bits, rounded up when larger
  std::int16_t gap_extend = 0;
  std::uint8_t code_class[32] = {};  // class of each code
  std::int16_t first_class[32] = {};  // 8 x the class: a first-sequence letter's part of the index
  std::int16_t second_class[32] = {};
  std::int16_t sigma[64] = {};       // [8 x first-sequence class + second-sequence class]
};

bridge_bound_table make_bridge_bound_table(const alignment_scoring& sc);

// An upper bound of GapScore(sc, seq1, e1, g1, seq2, e2, g2, any bound)'s end cell (before the
// floor is applied: a bridge whose band closes returns -bound, which the caller accounts
// for). False, with nothing computed, when the kernel cannot run: no AVX-512, no table, a gap
// of no row or longer than 480 letters, a band wider than 32 lanes of either parity, or
// scores that 16-bit sums could overflow.
bool gap_score_upper_bound(const bridge_bound_table& table, const alignment_scoring& sc, const std::uint8_t* seq1,
                           int e1, int g1, const std::uint8_t* seq2, int e2, int g2, int& upper);

}  // namespace vesk

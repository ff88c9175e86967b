// Gapless segment scores, gap bridging and the X-drop extensions of a chain of tuples.
//
// Sequences are arrays of nucleotide codes; positions are 0-based, starts inclusive, ends
// exclusive. A self comparison is recognised by address: when the first- and the
// second-sequence letter of a cell are the same byte of one array, the cell may not be used.
//
// The banded routines work in `buffer`, a caller-owned array of at least
// 4 * (2 * delta + 3 + |g2 - g1|) ints (the feature's buffer01); they never allocate.
#pragma once

#include <cstdint>

#include "stats/scoring.h"

namespace vesk {

// Sum over i < n of matrix[second letter at s2 + i][first letter at s1 + i] (transposed,
// unlike every other routine here); 0 when n < 1.
int SegmentScore(const alignment_scoring& sc, const std::uint8_t* seq1, int s1,
                 const std::uint8_t* seq2, int s2, int n);

// Best score of an alignment that starts right after e1 - 1 / e2 - 1 and consumes exactly g1
// and g2 letters (g1, g2 >= 0); -bound when the floor -bound closes the band on the start
// diagonal, minus_infinity when it cut off the end cell's diagonal while others lived on.
int GapScore(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1,
             const std::uint8_t* seq2, int e2, int g2, int bound, int* buffer);
// The same with the portable kernel (one cell at a time), which GapScore runs when the
// processor or the band's width rules the vector kernel out.
int plain_gap_score(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int g1,
                    const std::uint8_t* seq2, int e2, int g2, int bound, int* buffer);

// Right extensions from the exclusive ends e1, e2. `best` comes in as 0 and returns the best
// extension score; end1/end2 come in as e1/e2 and return the ends of the best extension.
//
// The greedy walks also try diagonals up to delta away, so they read up to delta letters of
// the second sequence on the near side of the start: before e2 going right (a shift whose
// first letter would lie before position 0 is skipped), from s2 to s2 + delta - 1 going
// left. Those letters normally belong to the run being extended.
void ExtendRightGreedy(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                       const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                       int& end2);
void ExtendRightBanded(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                       const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                       int& end2, int* buffer);

// The ungapped extension of a single seed hit: one walk along the diagonal from e1, e2, the
// score summed letter by letter and the walk stopped where it falls more than X below the best
// seen (score < -(X + best)), or at the end of either room. Unlike the other walks, it may pair
// a letter with itself.
void ExtendRightUngapped(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                         const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1, int& end2);

// Left extensions from the starts s1, s2 (letters at s1 - 1, s2 - 1 and before).
void ExtendLeftGreedy(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                      const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                      int& start2);
void ExtendLeftBanded(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                      const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                      int& start2, int* buffer);
// The greedy walks one pass after another, which the two above run when the processor
// rules out walking the later passes side by side.
void plain_extend_right_greedy(const alignment_scoring& sc, const std::uint8_t* seq1, int e1, int room1,
                               const std::uint8_t* seq2, int e2, int room2, int X, int& best, int& end1,
                               int& end2);
void plain_extend_left_greedy(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                              const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1,
                              int& start2);
void ExtendLeftUngapped(const alignment_scoring& sc, const std::uint8_t* seq1, int s1, int room1,
                        const std::uint8_t* seq2, int s2, int room2, int X, int& best, int& start1, int& start2);

}  // namespace vesk

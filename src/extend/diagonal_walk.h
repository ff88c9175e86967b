// The greedy walks' step along one diagonal, shared by the portable walk and the vector one.
#pragma once

#include <cstdint>

namespace vesk {

// Adds the scores of the pairs at a and b, both moving by Direction, from letter t on while
// t < n, until the running score falls below the floor; each raise of the best records its
// letter in `improved`. Returns the letter it stopped at: n when it reached the end.
template <int Direction, class ScoreOf>
[[gnu::always_inline]] inline int walk_diagonal(const std::uint8_t* a, const std::uint8_t* b, int t, int n,
                                                int floor, int score, int& best, int& improved, ScoreOf score_of) {
  for (; t < n; ++t, a += Direction, b += Direction) {
    score += score_of(*a, *b);
    if (score < floor) break;
    // Without a branch: whether a letter raises the best follows the letters, not a pattern.
    const bool gain = score > best;
    best = gain ? score : best;
    improved = gain ? t : improved;
  }
  return t;
}

}  // namespace vesk

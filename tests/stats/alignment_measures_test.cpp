#include "stats/alignment_measures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

TEST(CodonProbability, IsTheMultinomialProbabilityOfTheThreeCounts) {
  struct codon_case {
    const char* name;
    int counts[3];
    double expected;
  };
  const codon_case cases[] = {
      {"no mismatch", {0, 0, 0}, 1.0},
      {"one", {1, 0, 0}, 1.0 / 3.0},
      {"two on one position", {0, 2, 0}, 1.0 / 9.0},
      {"one on each position", {1, 1, 1}, 2.0 / 9.0},
      {"four, two and one", {4, 2, 1}, 105.0 / 2187.0},  // 7! / (4! 2! 1!) / 3^7
      // Past the double range of n! / 3^n: 3^-300 and 300! / (100!)^3 / 3^300.
      {"three hundred on one position", {300, 0, 0}, std::pow(3.0, -300.0)},
      {"a hundred each", {100, 100, 100},
       std::exp(std::lgamma(301.0) - 3 * std::lgamma(101.0) - 300 * std::log(3.0))},
  };
  for (const codon_case& c : cases) {
    SCOPED_TRACE(c.name);
    double value = codon_probability(c.counts);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value / c.expected, 1.0, 1e-9);
  }
}

}  // namespace
}  // namespace vesk

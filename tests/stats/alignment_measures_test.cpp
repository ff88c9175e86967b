#include "stats/alignment_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/tables.h"
#include "support/codes.h"

namespace vesk {
namespace {

// ---- Entropy of a stretch ----

// Words of A, C, G, T counted one by one in a map: the plain version of the table count.
double plain_entropy(const std::string& letters, int k) {
  std::map<std::string, int> count;
  int words = 0;
  for (int i = 0; i + k <= static_cast<int>(letters.size()); ++i, ++words) {
    ++count[letters.substr(i, k)];
  }
  double h = 0;
  for (const auto& [word, c] : count) h -= c / double(words) * std::log2(c / double(words));
  return h;
}

TEST(AssemblyEntropy, WorkedCases) {
  struct entropy_case {
    const char* name;
    std::string letters;
    double expected;
  };
  // Each of the 64 trinucleotides once.
  const std::string all_words = vesk_test::every_triplet_once();
  const entropy_case cases[] = {
      {"shorter_than_a_word", "AC", 0.0},
      {"one_word", "ACG", 0.0},
      {"homopolymer", "AAAAAAAAAAAA", 0.0},
      {"two_words_once_each", "ACGT", 1.0},
      {"four_distinct_words", "ACGTAC", 2.0},
      {"ambiguity_codes_count_as_A", "ANAWA", 0.0},
      {"R_as_A_and_Y_as_C", "RYRYRY", 1.0},
      {"case_is_ignored", "acgT", 1.0},
      {"every_trinucleotide_once", all_words, 6.0},
  };
  for (const entropy_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> codes = vesk_test::codes_of(c.letters);
    EXPECT_NEAR(Entropy(codes.data(), 0, static_cast<int>(codes.size()), 3), c.expected, 1e-12);
  }
}

TEST(AssemblyEntropy, MatchesAPlainCountOnRandomStretches) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    const int k = 1 + trial % 5;  // k = 4 and 5 take the heap table
    std::string letters = vesk_test::random_acgt(rng, 1 + static_cast<int>(rng() % 120));
    // Low-complexity stretches too, where few words carry all the weight.
    if (trial % 3 == 0)
      for (char& c : letters)
        if (rng() % 4 != 0) c = 'A';
    const int start = static_cast<int>(rng() % letters.size());
    const int length = static_cast<int>(letters.size()) - start;
    SCOPED_TRACE(letters + " from " + std::to_string(start) + ", k " + std::to_string(k));
    std::vector<std::uint8_t> codes = vesk_test::codes_of(letters);
    EXPECT_NEAR(Entropy(codes.data(), start, length, k), plain_entropy(letters.substr(start), k), 1e-9);
  }
}

// ---- Entropy of counts and mutual information ----

TEST(TrinucEntropy, IsTheShannonEntropyInBits) {
  struct entropy_case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // triplet, count
    double expected;
  };
  std::vector<std::pair<int, int>> uniform;
  for (int k = 0; k < 64; ++k) uniform.push_back({k, 3});
  for (const entropy_case& c : {entropy_case{"no triplet", {}, 0.0}, entropy_case{"one triplet", {{5, 9}}, 0.0},
                                entropy_case{"four triplets twice", {{6, 2}, {27, 2}, {44, 2}, {49, 2}}, 2.0},
                                entropy_case{"two thirds and one third", {{0, 2}, {63, 1}}, 0.9182958340544896},
                                entropy_case{"uniform", uniform, 6.0}}) {
    SCOPED_TRACE(c.name);
    int counts[64] = {};
    for (auto [triplet, count] : c.cells) counts[triplet] = count;
    EXPECT_NEAR(trinuc_entropy(counts), c.expected, 1e-12);
  }
}

class MutualInformation : public ::testing::Test {
 protected:
  void SetUp() override {
    word_prob = real_directtable(64, 64);
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 64; ++y) word_prob[x][y] = 0.0;
    joint = int_directtable(64, 64);
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 64; ++y) joint[x][y] = 0;
  }
  void TearDown() override {
    std::free(word_prob);
    std::free(joint);
  }
  double information() const { return mutual_information(joint, word_prob); }
  double** word_prob = nullptr;
  int** joint = nullptr;
};

TEST_F(MutualInformation, SumsObservedSharesOnTheDiagonalAndExpectedOnesElsewhere) {
  EXPECT_EQ(information(), 0.0);

  // Two equal cells on the diagonal: 2 x 0.5 ln 0.5 / ln 2.
  joint[3][3] = 5;
  joint[9][9] = 5;
  EXPECT_NEAR(information(), -1.0, 1e-12);

  // Off the diagonal the count only selects the cell; the term is W ln W.
  joint[3][3] = 0;
  joint[9][9] = 10;
  joint[1][2] = 1000;
  word_prob[1][2] = 0.25;
  word_prob[9][9] = 0.9;  // never read: the diagonal uses the observed share
  double p = 10.0 / 1010.0;
  EXPECT_NEAR(information(), (p * std::log(p) + 0.25 * std::log(0.25)) / std::log(2.0), 1e-12);
}

TEST_F(MutualInformation, APairAbsentFromTheFileAddsNothing) {
  joint[7][7] = 4;
  joint[7][8] = 2;  // word_prob[7][8] is 0: 0 ln 0 is taken as its limit, 0
  double p = 4.0 / 6.0;
  double value = information();
  EXPECT_FALSE(std::isnan(value));
  EXPECT_NEAR(value, p * std::log(p) / std::log(2.0), 1e-12);
}

// ---- Codon positions ----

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

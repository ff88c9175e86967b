#include "stats/substitution.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/tables.h"

namespace vesk {
namespace {

constexpr char alphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

int code_of(char letter) { return static_cast<int>(std::strchr(alphabet, letter) - alphabet); }

// The matrix described letter by letter rather than by code arithmetic: case is ignored, U
// is T, and among A C G T R Y the purines A G R pair by transition, as do the pyrimidines.
int expected_cost(int row, int column, const int costs[4]) {
  auto letter = [](int code) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(alphabet[code])));
    return c == 'U' ? 'T' : c;
  };
  const char a = letter(row), b = letter(column);
  const std::string scored = "ACGTRY", purines = "AGR";
  if (scored.find(a) == std::string::npos || scored.find(b) == std::string::npos) return costs[3];
  if (a == b) return costs[0];
  const bool a_purine = purines.find(a) != std::string::npos;
  const bool b_purine = purines.find(b) != std::string::npos;
  return a_purine == b_purine ? costs[2] : costs[1];
}

struct matrix_holder {
  int** cells = int_directtable(32, 32);
  ~matrix_holder() { std::free(cells); }
  int at(char row, char column) const { return cells[code_of(row)][code_of(column)]; }
};

struct cost_case {
  const char* name;
  int costs[4];
  int start_max;
  int expected_max;
};
void PrintTo(const cost_case& c, std::ostream* os) { *os << c.name; }

class BuildFromCosts : public testing::TestWithParam<cost_case> {};

TEST_P(BuildFromCosts, EveryCellFollowsTheLetterClasses) {
  const cost_case& c = GetParam();
  matrix_holder m;
  int max_abs = c.start_max;
  build_matrix_from_costs(m.cells, c.costs, max_abs);
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j)
      ASSERT_EQ(m.cells[i][j], expected_cost(i, j, c.costs)) << alphabet[i] << " against " << alphabet[j];
  EXPECT_EQ(max_abs, c.expected_max);
}

INSTANTIATE_TEST_SUITE_P(
    Costs, BuildFromCosts,
    testing::Values(cost_case{"defaults", {5, -4, -3, -4}, 0, 5},
                    cost_case{"preset0_after_defaults_keeps_the_maximum", {1, -3, -2, -3}, 5, 5},
                    cost_case{"preset0_from_scratch", {1, -3, -2, -3}, 0, 3},
                    cost_case{"distinct_classes", {7, -1, -2, -9}, 0, 9},
                    cost_case{"other_cost_only_in_other_cells", {2, -1, -1, -6}, 4, 6}),
    [](const testing::TestParamInfo<cost_case>& info) { return std::string(info.param.name); });

TEST(BuildFromCosts, DefaultBlockOfTheScoredLetters) {
  const int expected[6][6] = {{5, -4, -3, -4, -3, -4}, {-4, 5, -4, -3, -4, -3}, {-3, -4, 5, -4, -3, -4},
                              {-4, -3, -4, 5, -4, -3}, {-3, -4, -3, -4, 5, -4}, {-4, -3, -4, -3, -4, 5}};
  matrix_holder m;
  int max_abs = 0;
  const int costs[4] = {5, -4, -3, -4};
  build_matrix_from_costs(m.cells, costs, max_abs);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(m.cells[i][j], expected[i][j]);
      EXPECT_EQ(m.cells[i + 16][j], expected[i][j]);
      EXPECT_EQ(m.cells[i][j + 16], expected[i][j]);
    }
  }
  EXPECT_EQ(m.at('a', 'A'), 5);
  EXPECT_EQ(m.at('U', 'T'), 5);
  EXPECT_EQ(m.at('u', 'U'), 5);
  EXPECT_EQ(m.at('U', 'C'), -3);
  EXPECT_EQ(m.at('N', 'N'), -4);
  EXPECT_EQ(m.at('b', 'A'), -4);
}

// Positions 0..15 row-major A C G T, all distinct; |10| at position 5 (C against C) is the
// largest, and row A holds nothing above the previous maximum 5.
constexpr int sixteen[16] = {1, -2, -3, -4, -5, 10, -6, -7, -8, -9, 2, -1, 3, -4, -2, 4};

TEST(BuildFromValues, ScoredCellsReadTheirPositionCaseAndRYFolded) {
  matrix_holder m;
  int max_abs = 5;
  build_matrix_from_values(m.cells, sixteen, max_abs);
  const char* scored = "ACGTRYacgtry";
  for (const char* a = scored; *a; ++a)
    for (const char* b = scored; *b; ++b)
      EXPECT_EQ(m.at(*a, *b), sixteen[4 * (code_of(*a) % 4) + code_of(*b) % 4]) << *a << *b;
  EXPECT_EQ(m.at('R', 'G'), sixteen[2]);
  EXPECT_EQ(m.at('y', 't'), sixteen[7]);
  // U and u copy the T row and column.
  EXPECT_EQ(m.at('A', 'U'), sixteen[3]);
  EXPECT_EQ(m.at('U', 'A'), sixteen[12]);
  EXPECT_EQ(m.at('u', 'c'), sixteen[13]);
  EXPECT_EQ(m.at('U', 'u'), sixteen[15]);
  EXPECT_EQ(max_abs, 10);
}

TEST(BuildFromValues, OtherCellsTakeTheRunningMaximum) {
  matrix_holder m;
  int max_abs = 5;
  build_matrix_from_values(m.cells, sixteen, max_abs);
  // Row A is written before C against C raises the maximum to 10.
  EXPECT_EQ(m.at('A', 'N'), -5);
  EXPECT_EQ(m.at('A', 'b'), -5);
  // Row C: its cells before column C still see 5, every later other cell sees 10.
  EXPECT_EQ(m.at('C', 'N'), -10);
  for (char row : std::string("GTRYNKBacgtnb"))
    EXPECT_EQ(m.at(row, 'N'), -10) << row;
  EXPECT_EQ(m.at('N', 'A'), -10);
  EXPECT_EQ(m.at('N', 'U'), -10);
}

TEST(BuildFromValues, PreviousMaximumFloorsTheOtherCells) {
  matrix_holder m;
  int max_abs = 40;
  const int small[16] = {1, -1, -1, -1, -1, 1, -1, -1, -1, -1, 1, -1, -1, -1, -1, 1};
  build_matrix_from_values(m.cells, small, max_abs);
  EXPECT_EQ(m.at('A', 'N'), -40);
  EXPECT_EQ(m.at('h', 'h'), -40);
  EXPECT_EQ(max_abs, 40);
}

TEST(CompositionFrequencies, CountsOverTheFourLetters) {
  const int count1[4] = {10, 20, 30, 40};
  const int count2[4] = {0, 0, 0, 0};
  double freq[2][4];
  composition_frequencies(count1, count2, freq);
  const double expected1[4] = {0.1, 0.2, 0.3, 0.4};
  for (int a = 0; a < 4; ++a) {
    EXPECT_DOUBLE_EQ(freq[0][a], expected1[a]);
    EXPECT_DOUBLE_EQ(freq[1][a], 0.25) << "a file without A C G T counts as uniform";
  }
}

TEST(PairProbabilities, ProductOfTheTwoFiles) {
  const double freq[2][4] = {{0.1, 0.2, 0.3, 0.4}, {0.4, 0.3, 0.2, 0.1}};
  double pair[4][4];
  pair_probabilities(freq, pair);
  double total = 0;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      EXPECT_DOUBLE_EQ(pair[a][b], freq[0][a] * freq[1][b]);
      total += pair[a][b];
    }
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
}

class Rescale : public testing::Test {
 protected:
  void SetUp() override {
    int max_abs = 0;
    build_matrix_from_costs(m.cells, costs, max_abs);
    std::memcpy(before, m.cells[0], sizeof before);
  }
  void uniform_pairs(double p) {
    for (auto& row : pair)
      for (double& x : row) x = p;
  }
  const int costs[4] = {5, -4, -3, -4};
  matrix_holder m;
  int before[32 * 32];
  double pair[4][4];
};

TEST_F(Rescale, EqualCompositionKeepsTheDefaults) {
  uniform_pairs(1.0 / 16);
  EXPECT_FALSE(rescale_for_composition(m.cells, pair));
  EXPECT_EQ(std::memcmp(before, m.cells[0], sizeof before), 0);
}

TEST_F(Rescale, ARichFilesWeakenTheAMatch) {
  const double freq[2][4] = {{0.35, 0.65 / 3, 0.65 / 3, 0.65 / 3}, {0.35, 0.65 / 3, 0.65 / 3, 0.65 / 3}};
  pair_probabilities(freq, pair);
  EXPECT_TRUE(rescale_for_composition(m.cells, pair));
  // Weights: A/A 0.729, A against another letter 1.129, other matches 1.034, other
  // mismatches 0.968; match values round up from w v + 0.5, mismatches down from w v - 0.5.
  const int expected[4][4] = {{4, -5, -3, -5}, {-5, 5, -4, -3}, {-3, -4, 5, -4}, {-5, -3, -4, 5}};
  for (int base_row : {0, 16}) {
    for (int base_column : {0, 16}) {
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) EXPECT_EQ(m.cells[base_row + a][base_column + b], expected[a][b]);
        EXPECT_EQ(m.cells[base_row + a][base_column + 7], expected[a][3]) << "U column copies T";
        EXPECT_EQ(m.cells[base_row + 7][base_column + a], expected[3][a]) << "U row copies T";
      }
      EXPECT_EQ(m.cells[base_row + 7][base_column + 7], expected[3][3]);
    }
  }
  // R, Y and the ambiguity codes keep their values.
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const bool acgtu = (i % 16 < 4 || i % 16 == 7) && (j % 16 < 4 || j % 16 == 7);
      if (!acgtu) {
        EXPECT_EQ(m.cells[i][j], before[32 * i + j]) << i << "," << j;
      }
    }
  }
}

TEST_F(Rescale, WeightlessOrOverflowingCellsAreKept) {
  uniform_pairs(1.0 / 16);
  pair[0][0] = 0.99;          // ln(p + 0.01) is exactly 0: no weight at all
  pair[0][1] = 0.99 + 1e-15;  // ln(p + 0.01) ~ 1e-15: a weight of ~2.8e15
  pair[1][1] = 0.35 * 0.35;   // an ordinary cell still changes
  EXPECT_TRUE(rescale_for_composition(m.cells, pair));
  EXPECT_EQ(m.cells[0][0], 5);
  EXPECT_EQ(m.cells[0][1], -4);
  EXPECT_EQ(m.cells[16][17], -4);
  EXPECT_EQ(m.cells[1][1], 4);
}

TEST(WordPairProbabilities, ProductOfTheTwoTrinucleotideDistributions) {
  int counts[128];
  for (int i = 0; i < 64; ++i) {
    counts[i] = i % 5;
    counts[64 + i] = 1 + i % 3;
  }
  double t1 = 0, t2 = 0;
  for (int i = 0; i < 64; ++i) {
    t1 += counts[i];
    t2 += counts[64 + i];
  }
  double** table = computeWordMutationProbabilities(counts);
  double total = 0;
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      EXPECT_DOUBLE_EQ(table[i][j], counts[i] / t1 * (counts[64 + j] / t2));
      total += table[i][j];
    }
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
  std::free(table[0]);
  std::free(table);
}

TEST(WordPairProbabilities, ASideWithoutTrinucleotidesGivesZeros) {
  for (int empty_side : {0, 1}) {
    SCOPED_TRACE(empty_side);
    int counts[128];
    for (int i = 0; i < 128; ++i) counts[i] = (i / 64 == empty_side) ? 0 : 3;
    double** table = computeWordMutationProbabilities(counts);
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j) ASSERT_EQ(table[i][j], 0.0);
    std::free(table[0]);
    std::free(table);
  }
}

}  // namespace
}  // namespace vesk

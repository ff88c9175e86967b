#include "stats/karlin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "stats/substitution.h"
#include "core/tables.h"
#include "support/failure.h"

namespace vesk {
namespace {

struct matrix_holder {
  int** cells = int_directtable(32, 32);
  matrix_holder() {
    const int costs[4] = {5, -4, -3, -4};
    int max_abs = 0;
    build_matrix_from_costs(cells, costs, max_abs);
  }
  explicit matrix_holder(const int values[16]) {
    int max_abs = 0;
    build_matrix_from_values(cells, values, max_abs);
  }
  ~matrix_holder() { std::free(cells); }
};

struct pairs {
  double p[4][4];
};

pairs uniform() {
  pairs u;
  for (auto& row : u.p)
    for (double& x : row) x = 1.0 / 16;
  return u;
}

pairs from_frequencies(const double f1[4], const double f2[4]) {
  pairs r;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) r.p[a][b] = f1[a] * f2[b];
  return r;
}

double moment(int* const* m, const pairs& p, double x) {
  double f = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) f += p.p[a][b] * std::exp(x * m[a][b]);
  return f;
}

// The series for K written plainly: every cell of the arrays swept in every pass, every
// negative cell weighted, no range bookkeeping.
double plain_K(int* const* m, const pairs& p, double lambda) {
  int low = 0, high = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      low = std::min(low, m[a][b]);
      high = std::max(high, m[a][b]);
    }
  const int count = 20 * (high - low + 1) + 1;
  const int zero = 20 * -low;
  std::vector<double> P(count, 0.0), Q(count, 0.0);
  P[zero] = 1;
  double h = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) h += p.p[a][b] * m[a][b] * std::exp(lambda * m[a][b]);
  double sum = 0;
  for (int i = 1; i <= 19; ++i) {
    std::fill(Q.begin(), Q.end(), 0.0);
    for (int j = -low; j <= count - high - 1; ++j)
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) Q[j + m[a][b]] += P[j] * p.p[a][b];
    double neg = 0, pos = 0;
    for (int c = 0; c < count; ++c) {
      if (c < zero)
        neg += Q[c] * std::exp(lambda * (c - zero));
      else
        pos += Q[c];
    }
    sum += (neg + pos) / i;
    std::swap(P, Q);
  }
  return std::exp(-2 * sum) / (h * lambda) * lambda / (1 - std::exp(-lambda));
}

TEST(KarlinAltschul, DefaultCostsWithEqualFrequencies) {
  matrix_holder m;
  const pairs u = uniform();
  const double lambda = compute_lambda(m.cells, u.p);
  EXPECT_NEAR(lambda, 0.1776, 1e-4);
  EXPECT_NEAR(moment(m.cells, u, lambda), 1.0, 1e-8);
  const double K = computeK(m.cells, u.p, lambda);
  EXPECT_NEAR(K, 0.1621, 1e-4);
}

struct score_system {
  const char* name;
  int values[16];
  double freq1[4];
  double freq2[4];
};
void PrintTo(const score_system& c, std::ostream* os) { *os << c.name; }

class LambdaAndK : public testing::TestWithParam<score_system> {};

TEST_P(LambdaAndK, LambdaIsTheRootAndKMatchesThePlainSeries) {
  const score_system& s = GetParam();
  matrix_holder m(s.values);
  const pairs p = from_frequencies(s.freq1, s.freq2);
  const double lambda = compute_lambda(m.cells, p.p);
  EXPECT_GT(lambda, 0);
  EXPECT_NEAR(moment(m.cells, p, lambda), 1.0, 1e-6);
  // The range bookkeeping only skips exact zeros: the same value to the last bit.
  EXPECT_EQ(computeK(m.cells, p.p, lambda), plain_K(m.cells, p, lambda));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, LambdaAndK,
    testing::Values(
        score_system{"defaults_uniform",
                     {5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5},
                     {0.25, 0.25, 0.25, 0.25},
                     {0.25, 0.25, 0.25, 0.25}},
        score_system{"defaults_at_rich",
                     {5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5},
                     {0.35, 0.15, 0.15, 0.35},
                     {0.3, 0.2, 0.2, 0.3}},
        // f(1) = e/4 + ... < 1: lambda lies near ln 4, and the bracket doubles to [1, 2].
        score_system{"steep_mismatches",
                     {1, -9, -9, -9, -9, 1, -9, -9, -9, -9, 1, -9, -9, -9, -9, 1},
                     {0.25, 0.25, 0.25, 0.25},
                     {0.25, 0.25, 0.25, 0.25}},
        score_system{"asymmetric",
                     {3, -1, -6, -2, -5, 4, -2, -7, -1, -3, 6, -4, -8, -2, -1, 2},
                     {0.1, 0.4, 0.3, 0.2},
                     {0.25, 0.25, 0.4, 0.1}}),
    [](const testing::TestParamInfo<score_system>& info) { return std::string(info.param.name); });

const std::string lambda_message =
    "* Error : \"Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence bias "
    "...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C parameter\\n\" \" "
    "Example : -C 5,-4\\n\" \n";

struct lambda_failure {
  const char* name;
  int values[16];
  double freq1[4];
  double freq2[4];
};
void PrintTo(const lambda_failure& c, std::ostream* os) { *os << c.name; }

class LambdaFailure : public testing::TestWithParam<lambda_failure> {};

TEST_P(LambdaFailure, FailsWithTheLambdaError) {
  const lambda_failure& s = GetParam();
  matrix_holder m(s.values);
  const pairs p = from_frequencies(s.freq1, s.freq2);
  EXPECT_EQ(vesk_test::stderr_of_failure([&] { compute_lambda(m.cells, p.p); }), lambda_message);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LambdaFailure,
    testing::Values(
        lambda_failure{"all_scores_positive",
                       {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7},
                       {0.25, 0.25, 0.25, 0.25},
                       {0.25, 0.25, 0.25, 0.25}},
        // 4 x 3 / 16 - 12 x 1 / 16 = 0.
        lambda_failure{"expected_score_zero",
                       {3, -1, -1, -1, -1, 3, -1, -1, -1, -1, 3, -1, -1, -1, -1, 3},
                       {0.25, 0.25, 0.25, 0.25},
                       {0.25, 0.25, 0.25, 0.25}},
        // Negative drift but f never climbs back to 1: the bracket could double for ever.
        lambda_failure{"no_positive_score",
                       {0, -4, -3, -4, -4, 0, -4, -3, -3, -4, 0, -4, -4, -3, -4, 0},
                       {0.25, 0.25, 0.25, 0.25},
                       {0.25, 0.25, 0.25, 0.25}},
        // The only positive scores are matches, which never occur between an all-A and an
        // all-C file.
        lambda_failure{"positive_scores_have_no_probability",
                       {5, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5},
                       {1, 0, 0, 0},
                       {0, 1, 0, 0}}),
    [](const testing::TestParamInfo<lambda_failure>& info) { return std::string(info.param.name); });

TEST(KFailure, ScoresTooLargeForTheArrays) {
  // high - low = 209715 needs 4194321 cells, past the 4194304 cap.
  int values[16] = {209711, -4, -3, -4, -4, 5, -4, -3, -3, -4, 5, -4, -4, -3, -4, 5};
  matrix_holder m(values);
  const pairs u = uniform();
  EXPECT_EQ(vesk_test::stderr_of_failure([&] { computeK(m.cells, u.p, 0.1); }),
            "* Error : \"compute K is not possible, because the scores given (-C parameter) are too large\\n\" \n");
}

TEST(KFailure, ExponentTooLarge) {
  // Only a negative lambda makes the weights of the negative cells grow: e^(2 x 80) > 1e17.
  matrix_holder m;
  const pairs u = uniform();
  EXPECT_EQ(vesk_test::stderr_of_failure([&] { computeK(m.cells, u.p, -2.0); }),
            "* Error : \"compute K,  exponent is too large\\n\" \n");
}

TEST(KarlinAltschul, EvalueAndBitscore) {
  const double ln2 = std::log(2.0);
  EXPECT_DOUBLE_EQ(evalue(0.5, ln2, 10, 20, 3), 0.5 * 200 / 8);
  EXPECT_DOUBLE_EQ(evalue(0.1, 0.2, 1e6, 1e6, 0), 1e11);
  EXPECT_DOUBLE_EQ(bitscore(0.25, ln2, 3), 5.0);
  EXPECT_DOUBLE_EQ(bitscore(1.0, 0.5, 10), 5.0 / ln2);
}

struct threshold_case {
  const char* name;
  double K, lambda, m, n, E;
  int expected;
};
void PrintTo(const threshold_case& c, std::ostream* os) { *os << c.name; }

class ThresholdScore : public testing::TestWithParam<threshold_case> {};

TEST_P(ThresholdScore, RoundsDown) {
  const threshold_case& c = GetParam();
  const int t = threshold_score(c.K, c.lambda, c.m, c.n, c.E);
  EXPECT_EQ(t, c.expected);
  // The threshold's E-value is at least E, one more point brings it below.
  if (t > -1000 && t < 1000) {
    EXPECT_GE(evalue(c.K, c.lambda, c.m, c.n, t), c.E * (1 - 1e-12));
    EXPECT_LT(evalue(c.K, c.lambda, c.m, c.n, t + 1), c.E);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThresholdScore,
    testing::Values(
        // ln(1024) / ln 2 is exactly 10.
        threshold_case{"integer_quotient", 1.0, std::log(2.0), 1024, 1, 1, 10},
        threshold_case{"next_integer_below", 1.0, std::log(2.0), 1000, 1, 1, 9},
        // K m n < E: ln(0.1) - ln(10) = -4.6.
        threshold_case{"negative", 0.1, 1.0, 1, 1, 10, -5},
        threshold_case{"defaults_megabase", 0.1621, 0.1776, 1e6, 1e6, 10, 132}),
    [](const testing::TestParamInfo<threshold_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk

#include "stats/seed_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/params.h"

namespace vesk {
namespace {

TEST(IntPower, RepeatedSquaring) {
  EXPECT_EQ(int_power(2.0, 0), 1.0);
  EXPECT_EQ(int_power(0.0, 0), 1.0);
  EXPECT_EQ(int_power(2.0, 10), 1024.0);
  EXPECT_EQ(int_power(0.5, 3), 0.125);
  EXPECT_EQ(int_power(-3.0, 3), -27.0);
  EXPECT_EQ(int_power(0.7, 1), 0.7);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    const double x = 0.01 + (rng() % 1000) / 1000.0;
    const int n = static_cast<int>(rng() % 60);
    EXPECT_NEAR(int_power(x, n), std::pow(x, n), 1e-12 * std::pow(x, n)) << x << "^" << n;
  }
}

// The first-passage distribution of a run of k matches through the chain of the current run
// length (0..k-1, k absorbing): the cumulative absorbed mass after i letters.
int plain_rho(double p, int k, double alpha) {
  std::vector<double> run(static_cast<std::size_t>(k) + 1, 0.0);
  run[0] = 1;
  double absorbed = k == 0 ? 1 : 0;
  int i = 0;
  while (absorbed < 1 - alpha) {
    std::vector<double> next(run.size(), 0.0);
    for (int r = 0; r < k; ++r) {
      next[r + 1] += run[r] * p;
      next[0] += run[r] * (1 - p);
    }
    absorbed += next[k];
    next[k] = 0;
    run.swap(next);
    ++i;
  }
  // rho counts the positions examined, one past the letter that completes the run: a run
  // that needs i letters gives i + 1 (k + 1 without mutations).
  return i + 1;
}

struct rho_case {
  const char* name;
  double p;
  int k;
  double alpha;
  int expected;
};
void PrintTo(const rho_case& c, std::ostream* os) { *os << c.name; }

class WaitingTime : public testing::TestWithParam<rho_case> {};

TEST_P(WaitingTime, Quantile) {
  const rho_case& c = GetParam();
  EXPECT_EQ(waiting_time_distrib_2(c.p, c.k, c.alpha), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingTime,
                         testing::Values(rho_case{"defaults", 0.75, 9, 0.05, 135},
                                         rho_case{"no_mutation", 1.0, 9, 0.05, 10},
                                         rho_case{"weight_12", 0.75, 6, 0.05, 48},
                                         rho_case{"weight_8", 0.75, 4, 0.05, 21},
                                         rho_case{"empty_seed", 0.75, 0, 0.05, 1}),
                         [](const testing::TestParamInfo<rho_case>& info) { return std::string(info.param.name); });

TEST(WaitingTime, AgreesWithTheRunLengthChain) {
  std::mt19937 rng(31337);
  for (int trial = 0; trial < 150; ++trial) {
    const double p = 0.5 + (rng() % 500) / 1000.0;
    const int k = static_cast<int>(rng() % 12);
    const double alpha = (1 + rng() % 20) / 100.0;
    SCOPED_TRACE(testing::Message() << "p " << p << " k " << k << " alpha " << alpha);
    EXPECT_EQ(waiting_time_distrib_2(p, k, alpha), plain_rho(p, k, alpha));
  }
}

TEST(WaitingTime, CapIsInclusive) {
  EXPECT_EQ(waiting_time_distrib_2(0.75, 9, 0.05, 135), 135);
  EXPECT_EQ(waiting_time_distrib_2(0.75, 9, 0.05, 134), -1);
  // p^k underflows to zero: nothing ever accumulates.
  EXPECT_EQ(waiting_time_distrib_2(0.01, 200, 0.05, 1000), -1);
}

TEST(ComputeRho, DefaultsAndTheSeedOfEntryZero) {
  parameter_record p;
  p.gp_mutation_rate = 0.25;
  p.gp_alpha = 0.05;
  EXPECT_EQ(compute_rho(p), 135);
  p.gp_mutation_rate = 0;
  EXPECT_EQ(compute_rho(p), 10);
  p.gp_mutation_rate = 0.25;
  p.gp_motif_bitweight[0] = 12;
  EXPECT_EQ(compute_rho(p), 48);
  p.gp_motif_bitweight[0] = 1;  // k = 0
  EXPECT_EQ(compute_rho(p), 1);
}

// Beyond max_rho there is no chaining distance: -1, which the driver reports (its message is
// checked with the driver's validation).
TEST(ComputeRho, MutationRateTooHighForTheSeedGivesMinusOne) {
  parameter_record p;
  p.gp_mutation_pct = 99;
  p.gp_mutation_rate = 0.99;
  p.gp_alpha = 0.05;
  EXPECT_EQ(compute_rho(p), -1);
  p.gp_mutation_pct = 70;
  p.gp_mutation_rate = 0.70;
  p.gp_motif[0] = "##########";
  p.gp_motif_bitweight[0] = 20;
  EXPECT_EQ(compute_rho(p), -1);
}

// The walk distribution as first described: full arrays of 2n + 1 entries, every
// convolution over entries 0..2n, u squared after every bit.
std::vector<double> plain_walk(double x, int n) {
  const int size = std::max(2 * n + 1, 3);
  std::vector<double> u(size, 0.0), f(size, 0.0), t(size, 0.0);
  u[0] = x / 2;
  u[1] = 1 - x;
  u[2] = x / 2;
  f[0] = 1;
  auto convolve = [&](const std::vector<double>& a, const std::vector<double>& b) {
    for (int i = 0; i <= 2 * n; ++i) {
      double s = 0;
      for (int j = 0; j <= i; ++j) s += a[j] * b[i - j];
      t[i] = s;
    }
  };
  for (int rest = n; rest > 0; rest >>= 1) {
    if (rest & 1) {
      convolve(f, u);
      std::swap(f, t);
    }
    convolve(u, u);
    std::swap(u, t);
  }
  f.resize(static_cast<std::size_t>(2 * n + 1));
  return f;
}

TEST(RandomWalk, SmallWalks) {
  EXPECT_EQ(randomwalk_probability_of_pos3(0.3, 0), std::vector<double>({1.0}));
  EXPECT_EQ(randomwalk_probability_of_pos3(0.3, 1), std::vector<double>({0.15, 0.7, 0.15}));
  const std::vector<double> two = randomwalk_probability_of_pos3(0.5, 2);
  const std::vector<double> expected = {0.0625, 0.25, 0.375, 0.25, 0.0625};
  ASSERT_EQ(two.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(two[i], expected[i]);
  // No indels: all the mass stays at shift 0.
  const std::vector<double> still = randomwalk_probability_of_pos3(0.0, 7);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(still[i], i == 7 ? 1.0 : 0.0);
}

TEST(RandomWalk, SameBitsAsThePlainConvolutions) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 60; ++trial) {
    const double x = (rng() % 1001) / 1000.0;
    const int n = static_cast<int>(rng() % 300);
    SCOPED_TRACE(testing::Message() << "x " << x << " n " << n);
    const std::vector<double> fast = randomwalk_probability_of_pos3(x, n);
    ASSERT_EQ(fast, plain_walk(x, n));
  }
  // Long walks whose tails underflow to zero, where the skipped ranges are widest.
  for (double x : {0.08, 0.3}) {
    SCOPED_TRACE(x);
    ASSERT_EQ(randomwalk_probability_of_pos3(x, 1000), plain_walk(x, 1000));
  }
}

TEST(RandomWalk, DistributionInvariants) {
  const std::vector<double> P = randomwalk_probability_of_pos3(0.08, 135);
  ASSERT_EQ(P.size(), 271u);
  double total = 0;
  for (std::size_t i = 0; i < P.size(); ++i) {
    total += P[i];
    EXPECT_NEAR(P[i], P[P.size() - 1 - i], 1e-15) << i;
  }
  EXPECT_NEAR(total, 1.0, 1e-12);
}

struct delta_case {
  const char* name;
  double x;
  int n;
  double alpha;
  int expected;
};
void PrintTo(const delta_case& c, std::ostream* os) { *os << c.name; }

class Delta : public testing::TestWithParam<delta_case> {};

TEST_P(Delta, SmallestTwoSidedShift) {
  const delta_case& c = GetParam();
  EXPECT_EQ(compute_delta(c.x, c.n, c.alpha), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Delta,
                         testing::Values(delta_case{"defaults", 0.08, 135, 0.05, 6},
                                         delta_case{"no_indels", 0.0, 135, 0.05, 0},
                                         delta_case{"no_steps", 0.08, 0, 0.05, 0},
                                         // Two steps of +-1 for sure: shift 0 has 1/2, +-2 the rest.
                                         delta_case{"always_moving", 1.0, 2, 0.05, 2},
                                         // Capped at n: one step never reaches beyond 1.
                                         delta_case{"one_step", 1.0, 1, 0.01, 1}),
                         [](const testing::TestParamInfo<delta_case>& info) { return std::string(info.param.name); });

TEST(Delta, SmallestShiftReachingTheQuantile) {
  std::mt19937 rng(8);
  for (int trial = 0; trial < 40; ++trial) {
    const double x = (1 + rng() % 100) / 100.0;
    const int n = 1 + static_cast<int>(rng() % 300);
    const double alpha = (1 + rng() % 20) / 100.0;
    SCOPED_TRACE(testing::Message() << "x " << x << " n " << n << " alpha " << alpha);
    const std::vector<double> P = plain_walk(x, n);
    const int d = compute_delta(x, n, alpha);
    ASSERT_GE(d, 0);
    ASSERT_LE(d, n);
    auto mass = [&](int shift) {
      double c = P[n];
      for (int s = 1; s <= shift; ++s) c += P[n + s] + P[n - s];
      return c;
    };
    if (d < n) {
      EXPECT_GE(mass(d), 1 - alpha);
    }
    if (d > 0) {
      EXPECT_LT(mass(d - 1), 1 - alpha);
    }
  }
}

}  // namespace
}  // namespace vesk

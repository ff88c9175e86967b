#include "stats/karlin.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

#include "core/messages.h"

namespace vesk {

namespace {

constexpr const char* lambda_error =
    "* Error : \"Lambda value cannot be computed\\n\" \" Most common reason is a strong AT/GC sequence "
    "bias ...\\n\" \" Please fix it with the -L option, or change the scoring system with the -C "
    "parameter\\n\" \" Example : -C 5,-4\\n\" \n";
constexpr const char* k_too_large_error =
    "* Error : \"compute K is not possible, because the scores given (-C parameter) are too large\\n\" \n";
constexpr const char* k_exponent_error = "* Error : \"compute K,  exponent is too large\\n\" \n";

// f(x) = sum of p_ab exp(x s_ab): the moment generating function of one pair score.
double moment(int* const* matrix, const double pair_prob[4][4], double x) {
  double f = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) f += pair_prob[a][b] * std::exp(x * matrix[a][b]);
  return f;
}

// lambda is the positive root of f(x) = 1. Any pair of non-zero probability scores at least
// 1/(4 x 2^31)^2, so with a positive score the root lies below 50; a bracket above 2^20
// means something else is wrong, and it also keeps the bisection step above the spacing of
// the doubles it works on.
constexpr double max_lambda_bracket = 1048576.0;

}  // namespace

double compute_lambda(int* const* matrix, const double pair_prob[4][4]) {
  double expected = 0;
  bool rising = false;  // some pair of non-zero probability has a positive score
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      expected += pair_prob[a][b] * matrix[a][b];
      if (pair_prob[a][b] > 0 && matrix[a][b] > 0) rising = true;
    }
  }
  // Without a negative drift there is no root; without a positive score f never reaches 1.
  if (!(expected < 0) || !rising) fail(lambda_error);

  double lo = 0, hi = 1;
  if (moment(matrix, pair_prob, 1) < 1) {
    lo = 1;
    hi = 2 * lo;
    while (moment(matrix, pair_prob, hi) < 1) {
      if (hi >= max_lambda_bracket) fail(lambda_error);
      lo = hi;
      hi = 2 * lo;
    }
  }
  double mid = 0;
  while (hi - lo > 1e-9) {
    mid = (hi + lo) * 0.5;
    if (moment(matrix, pair_prob, mid) <= 1)
      lo = mid;
    else
      hi = mid;
  }
  return mid;
}

double computeK(int* const* matrix, const double pair_prob[4][4], double lambda) {
  constexpr int terms = 19;
  int low = 0, high = 0;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      low = std::min(low, matrix[a][b]);
      high = std::max(high, matrix[a][b]);
    }
  }
  // Every sum of up to 19 pair scores, with one spare range: cell c is the score c - zero.
  const long long count = 20LL * (static_cast<long long>(high) - low + 1) + 1;
  if (count > 4194304) fail(k_too_large_error);
  const int zero = -20 * low;

  std::vector<double> pr, pr_new;
  try {
    pr.assign(static_cast<std::size_t>(count), 0.0);
  } catch (const std::bad_alloc&) {
    allocation_failure("pr", "computeK()");
  }
  try {
    pr_new.assign(static_cast<std::size_t>(count), 0.0);
  } catch (const std::bad_alloc&) {
    allocation_failure("pr_new", "computeK()");
  }

  // exp(lambda x score) is monotone in the score, so the two extreme negative cells bound
  // every exponential of the negative part.
  if (low < 0 && std::max(std::exp(-lambda), std::exp(lambda * -zero)) > 1e17) fail(k_exponent_error);

  double h = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) h += pair_prob[a][b] * matrix[a][b] * std::exp(lambda * matrix[a][b]);

  // After i pair scores the mass lies on scores i low .. i high; the sweeps keep to that
  // range, which only skips exact zeros and so leaves every sum as it is.
  pr[zero] = 1;
  double sum = 0;
  for (int i = 1; i <= terms; ++i) {
    const int next_low = zero + i * low, next_high = zero + i * high;
    std::fill(pr_new.begin() + next_low, pr_new.begin() + next_high + 1, 0.0);
    for (int j = zero + (i - 1) * low; j <= zero + (i - 1) * high; ++j) {
      const double p = pr[j];
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) pr_new[j + matrix[a][b]] += p * pair_prob[a][b];
    }
    double neg = 0, pos = 0;
    for (int c = next_low; c < zero; ++c) neg += pr_new[c] * std::exp(lambda * (c - zero));
    for (int c = std::max(next_low, zero); c <= next_high; ++c) pos += pr_new[c];
    sum += (neg + pos) / i;
    std::swap(pr, pr_new);
  }
  return std::exp(-2 * sum) / (h * lambda) * lambda / (1 - std::exp(-lambda));
}

double evalue(double K, double lambda, double m, double n, int score) {
  return K * m * n * std::exp(-lambda * score);
}

double bitscore(double K, double lambda, int score) { return (lambda * score - std::log(K)) / std::log(2.0); }

int threshold_score(double K, double lambda, double m, double n, double E) {
  const double t = std::floor((std::log(K * m * n) - std::log(E)) / lambda);
  // A degenerate lambda could put the quotient beyond int; saturate rather than wrap.
  if (!(t > INT_MIN)) return INT_MIN;
  if (!(t < INT_MAX)) return INT_MAX;
  return static_cast<int>(t);
}

}  // namespace vesk

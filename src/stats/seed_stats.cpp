#include "stats/seed_stats.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/messages.h"

namespace vesk {

double int_power(double x, int n) {
  double result = 1.0;
  while (n > 0) {
    if (n & 1) result *= x;
    x *= x;
    n >>= 1;
  }
  return result;
}

int waiting_time_distrib_2(double p, int k, double alpha, int cap) {
  const double c = int_power(p, k);
  std::vector<double> last_k_prob;
  try {
    last_k_prob.assign(static_cast<std::size_t>(k) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    allocation_failure("last_k_prob", "waiting_time_distrib_2()");
  }
  // q_i, the probability that the first run of k matches ends at position i, needs q_(i-k-1):
  // the run ends at i when positions i-k+1..i match, i-k does not, and no run ended at or
  // before i-k-1. The ring of k + 1 values holds exactly that window.
  const std::size_t ring = last_k_prob.size();
  double ended_before = 0;  // probability that the run ended more than k positions back
  double total = 0;
  int i = 0;
  while (total < 1 - alpha) {
    if (i == cap) return -1;
    double q = 0;
    if (i == k) {
      q = c;
    } else if (i > k) {
      ended_before += last_k_prob[static_cast<std::size_t>(i - k - 1) % ring];
      q = c * (1 - p) * (1 - ended_before);
    }
    last_k_prob[static_cast<std::size_t>(i) % ring] = q;
    total += q;
    ++i;
  }
  return i;
}

int compute_rho(const parameter_record& p) {
  return waiting_time_distrib_2(1 - p.gp_mutation_rate, p.gp_motif_bitweight[0] / 2, p.gp_alpha);
}

namespace {

// A distribution stored from entry 0, with every entry outside [low, high] zero. Tracking
// the non-zero range keeps the convolutions to the mass that exists: far tails underflow to
// exact zeros, so a long walk costs its spread, not its length.
struct sparse_distribution {
  std::vector<double> cells;
  int low = 0;
  int high = -1;  // empty
};

void trim(sparse_distribution& a) {
  while (a.low <= a.high && a.cells[a.low] == 0) ++a.low;
  while (a.high >= a.low && a.cells[a.high] == 0) --a.high;
}

// out = a convolved with b over entries 0..last. Each entry sums a_j b_(i-j) with j rising,
// skipping only the exact zeros outside the ranges, so it equals the full sum bit for bit.
void convolve(const sparse_distribution& a, const sparse_distribution& b, int last, sparse_distribution& out) {
  for (int i = out.low; i <= out.high; ++i) out.cells[i] = 0;
  out.low = a.low + b.low;
  out.high = std::min(a.high + b.high, last);
  if (a.low > a.high || b.low > b.high || out.low > out.high) {
    out.low = 0;
    out.high = -1;
    return;
  }
  for (int i = out.low; i <= out.high; ++i) {
    const int j_begin = std::max(a.low, i - b.high);
    const int j_end = std::min(a.high, i - b.low);
    double sum = 0;
    for (int j = j_begin; j <= j_end; ++j) sum += a.cells[j] * b.cells[i - j];
    out.cells[i] = sum;
  }
  trim(out);
}

void allocate(sparse_distribution& a, std::size_t size, const char* name) {
  try {
    a.cells.assign(size, 0.0);
  } catch (const std::bad_alloc&) {
    allocation_failure(name, "randomwalk_probability_of_pos3()");
  }
}

}  // namespace

std::vector<double> randomwalk_probability_of_pos3(double x, int n) {
  const int last = 2 * n;
  // The one-step distribution needs three entries even when n is 0.
  const std::size_t size = static_cast<std::size_t>(std::max(last, 2)) + 1;
  sparse_distribution u, f, t;
  allocate(u, size, "u");
  allocate(f, size, "f");
  allocate(t, size, "t");
  u.cells[0] = x / 2;
  u.cells[1] = 1 - x;
  u.cells[2] = x / 2;
  u.low = 0;
  u.high = 2;
  trim(u);
  f.cells[0] = 1;
  f.low = f.high = 0;
  // Exponentiation by squaring: u holds the 2^b-step distribution when bit b is examined.
  for (int rest = n; rest > 0; rest >>= 1) {
    if (rest & 1) {
      convolve(f, u, last, t);
      std::swap(f, t);
    }
    // The square after the highest bit would never be used.
    if (rest > 1) {
      convolve(u, u, last, t);
      std::swap(u, t);
    }
  }
  f.cells.resize(static_cast<std::size_t>(last) + 1);
  return std::move(f.cells);
}

int compute_delta(double x, int n, double alpha) {
  const std::vector<double> P = randomwalk_probability_of_pos3(x, n);
  const double b = 1 - alpha;
  double c = P[n];
  int d = 0;
  if (c < b && n > 0) {
    d = 1;
    c += P[n + 1] + P[n - 1];
    while (c < b && d < n) {
      ++d;
      c += P[n + d] + P[n - d];
    }
  }
  return d;
}

}  // namespace vesk

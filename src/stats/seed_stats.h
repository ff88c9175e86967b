// The chaining distances: rho, how far apart two seed hits of one alignment may lie, and
// delta, how far the diagonal may drift between them through indels.
#pragma once

#include <vector>

#include "core/params.h"

namespace vesk {

// Largest rho the search accepts. The delta that follows costs a few convolutions of
// distributions of up to 2 rho + 1 entries, and rho bounds the extension rooms; past this
// the start-up and the chaining windows stop making sense.
inline constexpr int max_rho = 100000;

// x to the power n (n >= 0) by repeated squaring.
double int_power(double x, int n);

// The (1 - alpha) quantile of the waiting time until a run of k matches, each position
// matching with probability p. Returns -1 when the quantile lies beyond `cap` positions.
int waiting_time_distrib_2(double p, int k, double alpha, int cap = max_rho);

// rho for the run: the quantile for entry 0 of the seed patterns at the -m mutation rate and
// the -a tolerance; -1 when it lies beyond max_rho, which the driver reports as an error of
// the options.
int compute_rho(const parameter_record& p);

// Distribution of a lazy random walk after n steps (x/2 down, 1 - x stay, x/2 up); entry i
// is the probability of standing at i - n.
std::vector<double> randomwalk_probability_of_pos3(double x, int n);

// The smallest shift whose two-sided probability reaches 1 - alpha after n steps, at most n.
int compute_delta(double x, int n, double alpha);

}  // namespace vesk

// The chaining distances: rho, how far apart two seed hits of one alignment may lie, and
// delta, how far the diagonal may drift between them through indels.
#pragma once

#include <vector>

namespace vesk {

// x to the power n (n >= 0) by repeated squaring.
double int_power(double x, int n);

// The (1 - alpha) quantile of the waiting time until a run of k matches, each position
// matching with probability p.
int waiting_time_distrib_2(double p, int k, double alpha);

// Distribution of a lazy random walk after n steps (x/2 down, 1 - x stay, x/2 up); entry i
// is the probability of standing at i - n.
std::vector<double> randomwalk_probability_of_pos3(double x, int n);

// The smallest shift whose two-sided probability reaches 1 - alpha after n steps, at most n.
int compute_delta(double x, int n, double alpha);

}  // namespace vesk

// Karlin-Altschul statistics of ungapped local alignment scores, from the A C G T block of
// the matrix and the letter-pair probabilities.
#pragma once

namespace vesk {

// Both raise run_failure with their error message when the parameters cannot be computed.
double compute_lambda(int* const* matrix, const double pair_prob[4][4]);
double computeK(int* const* matrix, const double pair_prob[4][4], double lambda);

// K x m x n x exp(-lambda x S).
double evalue(double K, double lambda, double m, double n, int score);
// (lambda x S - ln K) / ln 2.
double bitscore(double K, double lambda, int score);
// floor((ln(K m n) - ln E) / lambda): the score whose E-value is E, rounded down.
int threshold_score(double K, double lambda, double m, double n, double E);

}  // namespace vesk

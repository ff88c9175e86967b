#include "stats/alignment_measures.h"

#include <cmath>

namespace vesk {

double codon_probability(const int mut_codon[3]) {
  int n = mut_codon[0] + mut_codon[1] + mut_codon[2];
  if (n == 0) return 1.0;
  double f = 1.0 / 3.0;
  for (int k = 2; k <= n; ++k) f = f * (1.0 / 3.0) * k;
  for (int c = 0; c < 3; ++c)
    for (int k = 2; k <= mut_codon[c]; ++k) f /= k;
  if (std::isfinite(f)) return f;
  // Past about 215 mismatches n! / 3^n leaves the double range although the probability
  // itself is at most 1: take it through the logarithms instead.
  double log_f = std::lgamma(n + 1.0) - n * std::log(3.0);
  for (int c = 0; c < 3; ++c) log_f -= std::lgamma(mut_codon[c] + 1.0);
  return std::exp(log_f);
}

}  // namespace vesk

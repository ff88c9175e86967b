#include "stats/alignment_measures.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/messages.h"
#include "core/nucleotide.h"

namespace vesk {

double Entropy(const std::uint8_t* sequence, int start, int length, int k) {
  const int words = length - k + 1;
  if (k < 1 || words < 1) return 0.0;
  // Trinucleotides, the only words the filter uses, count on the stack: the filter runs for
  // every candidate.
  constexpr int stack_k = 3;
  int stack_freq[1 << (2 * stack_k)];
  std::vector<int> heap_freq;
  int* freq = stack_freq;
  const std::size_t cells = std::size_t{1} << (2 * k);
  if (k <= stack_k) {
    std::fill(stack_freq, stack_freq + cells, 0);
  } else {
    try {
      heap_freq.assign(cells, 0);
    } catch (const std::bad_alloc&) {
      allocation_failure("freq", "Entropy()");
    }
    freq = heap_freq.data();
  }

  const std::uint64_t mask = cells - 1;
  const std::uint8_t* s = sequence + start;
  std::uint64_t word = 0;
  for (int i = 0; i < k - 1; ++i) word = (word << 2) | static_cast<std::uint64_t>(gv_code2bits[s[i]]);
  for (int i = k - 1; i < length; ++i) {
    word = ((word << 2) | static_cast<std::uint64_t>(gv_code2bits[s[i]])) & mask;
    ++freq[word];
  }

  const double D = words;
  const double ln2 = std::log(2.0);
  double h = 0.0;
  for (std::size_t w = 0; w < cells; ++w) {
    if (freq[w] == 0) continue;
    const double p = freq[w] / D;
    h -= p * std::log(p) / ln2;
  }
  return h;
}

double trinuc_entropy(const int counts[64]) {
  long long total = 0;
  for (int k = 0; k < 64; ++k) total += counts[k];
  if (total == 0) return 0.0;
  double sum = 0.0;
  for (int k = 0; k < 64; ++k) {
    if (counts[k] <= 0) continue;
    double p = static_cast<double>(counts[k]) / static_cast<double>(total);
    sum -= p * std::log(p);
  }
  return sum / std::log(2.0);
}

double mutual_information(int* const* joint, double* const* word_prob) {
  long long total = 0;
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) total += joint[x][y];
  if (total == 0) return 0.0;
  double sum = 0.0;
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 64; ++y) {
      if (joint[x][y] <= 0) continue;
      // Same triplet on both sides: its observed share; different triplets: the expected
      // share of that substitution. A pair never seen in the file has W = 0, and W ln W
      // tends to 0 there, so it adds nothing instead of a NaN.
      double p = x == y ? static_cast<double>(joint[x][y]) / static_cast<double>(total) : word_prob[x][y];
      if (p > 0.0) sum += p * std::log(p);
    }
  }
  return sum / std::log(2.0);
}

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

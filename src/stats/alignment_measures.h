// Measures of the letters of one alignment, beside its score: how its mismatches fall on the
// three codon positions.
#pragma once

namespace vesk {

// n! / (m0! m1! m2!) x (1/3)^n for the mismatches by codon position, n = m0 + m1 + m2: the
// probability of that split when every position is as likely.
double codon_probability(const int mut_codon[3]);

}  // namespace vesk

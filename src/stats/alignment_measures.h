// Measures of the letters of one alignment, beside its score: the entropy of its trinucleotides
// (of a stretch of one sequence, or of counts taken along its columns), the mutual information
// of its triplet pairs, and how its mismatches fall on the three codon positions.
#pragma once

#include <cstdint>

namespace vesk {

// Entropy in bits of the k-letter words of sequence[start, start + length), letters taken by
// their 2-bit value; 0 when the stretch holds no word. The assembly's filter of candidates.
double Entropy(const std::uint8_t* sequence, int start, int length, int k);

// Entropy in bits of 64 trinucleotide counts; 0 when there is none. The post-processing
// filter's measure of a record's columns.
//
// Both entropies are -sum p log2 p, but they are summed in two orders (each term divided by
// ln 2 here, the whole sum there), and each order decides which alignments pass its filter at
// a limit equal to a value it can take: they are kept apart on purpose, not merged.
double trinuc_entropy(const int counts[64]);

// The information of the triplet pairs of a record's columns: joint[x][y] counts the columns
// where triplet x of the first sequence meets triplet y of the second; word_prob is the
// expected probability of two different triplets meeting (64 x 64).
double mutual_information(int* const* joint, double* const* word_prob);

// n! / (m0! m1! m2!) x (1/3)^n for the mismatches by codon position, n = m0 + m1 + m2: the
// probability of that split when every position is as likely.
double codon_probability(const int mut_codon[3]);

}  // namespace vesk

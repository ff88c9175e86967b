// The substitution matrix and the composition tables.
//
// The matrix is 32 x 32, indexed [first-file code][second-file code]. The scored letters are
// A C G T R Y in both cases (codes 0-5 and 16-21); U and u score as T.
#pragma once

namespace vesk {

// Rewrites every cell from costs = (match, mismatch = transversion, transition, other) and
// raises max_abs_cost to the largest |cell| written.
void build_matrix_from_costs(int** matrix, const int costs[4], int& max_abs_cost);

// Rewrites every cell from 16 values in row-major A C G T order; "other" cells take minus
// the running maximum |cell|, which starts at max_abs_cost. max_abs_cost ends at that maximum.
void build_matrix_from_values(int** matrix, const int values[16], int& max_abs_cost);

// Letter frequencies (A, C, G, T) of each file; a file without any of the four letters
// counts as uniform.
void composition_frequencies(const int count1[4], const int count2[4], double freq[2][4]);

// pair_prob[a][b] = freq[0][a] x freq[1][b].
void pair_probabilities(const double freq[2][4], double pair_prob[4][4]);

// Adapts the A C G T U cells of the four case blocks to the pair probabilities; true when at
// least one cell changed. R, Y and the ambiguity codes keep their values.
bool rescale_for_composition(int** matrix, const double pair_prob[4][4]);

// 64 x 64 table: [i][j] = count1[i] x count2[j] / (t1 x t2), from the 128 counts of the two
// files (first file's 64, then the second file's).
double** computeWordMutationProbabilities(const int* trinuc_counts);
// Releases such a table (null is accepted).
void release_word_probabilities(double** table);

}  // namespace vesk

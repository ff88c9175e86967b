#include "stats/substitution.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/messages.h"

namespace vesk {

namespace {

constexpr int code_T = 3;
constexpr int code_U = 7;
constexpr int code_u = 23;

// A C G T R Y in either case: codes 0-5 and 16-21.
bool is_scored(int code) { return code % 16 < 6; }

// U and u score as T. Row T (3) is complete before rows U (7) and u (23) are reached, and
// column T before columns U and u, so every copy reads a final value.
void copy_u_cells(int** matrix, int i, int j) {
  if (j == code_U) matrix[i][j] = matrix[i][code_T];
  if (i == code_U) matrix[i][j] = matrix[code_T][j];
  if (i == code_U && j == code_U) matrix[i][j] = matrix[code_T][code_T];
  if (j == code_u) matrix[i][j] = matrix[i][code_T];
  if (i == code_u) matrix[i][j] = matrix[code_T][j];
  if (i == code_u && j == code_u) matrix[i][j] = matrix[code_T][code_T];
}

}  // namespace

void build_matrix_from_costs(int** matrix, const int costs[4], int& max_abs_cost) {
  const int match = costs[0], transversion = costs[1], transition = costs[2], other = costs[3];
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      int value = other;
      if (is_scored(i) && is_scored(j)) {
        if (i % 16 == j % 16)
          value = match;
        else if (i % 2 == j % 2)  // A G R even, C T Y odd
          value = transition;
        else
          value = transversion;
      }
      matrix[i][j] = value;
      max_abs_cost = std::max(max_abs_cost, std::abs(value));
      copy_u_cells(matrix, i, j);
    }
  }
}

void build_matrix_from_values(int** matrix, const int values[16], int& max_abs_cost) {
  // "Other" cells take minus the maximum seen so far, so the ones written early may be
  // weaker than later ones; all are at least as strong as the previous build's maximum.
  int running_max = max_abs_cost;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const int value = is_scored(i) && is_scored(j) ? values[4 * (i % 4) + j % 4] : -running_max;
      matrix[i][j] = value;
      running_max = std::max(running_max, std::abs(value));
      copy_u_cells(matrix, i, j);
    }
  }
  max_abs_cost = running_max;
}

void composition_frequencies(const int count1[4], const int count2[4], double freq[2][4]) {
  const int* counts[2] = {count1, count2};
  for (int f = 0; f < 2; ++f) {
    double c[4];
    double sum = 0;
    for (int a = 0; a < 4; ++a) {
      c[a] = counts[f][a];
      sum += c[a];
    }
    if (sum == 0) {
      for (double& x : c) x = 1;
      sum = 4;
    }
    for (int a = 0; a < 4; ++a) freq[f][a] = c[a] / sum;
  }
}

void pair_probabilities(const double freq[2][4], double pair_prob[4][4]) {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) pair_prob[a][b] = freq[0][a] * freq[1][b];
}

bool rescale_for_composition(int** matrix, const double pair_prob[4][4]) {
  const double log_uniform = std::log(1.0 / 16.0);
  bool changed = false;
  for (int row_base : {0, 16}) {
    for (int column_base : {0, 16}) {
      const int row_u = row_base + code_U, column_u = column_base + code_U;
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
          const double log_p = std::log(pair_prob[a][b] + 0.01);
          // p = 0.99 gives no weight at all; such a cell keeps its value.
          if (log_p == 0) continue;
          const double r = a == b ? log_p / log_uniform : log_uniform / log_p;
          const double w = r > 0 ? r : -r;
          const int old_value = matrix[row_base + a][column_base + b];
          const double scaled = a == b ? w * old_value + 0.5 : w * old_value - 0.5;
          // A p within rounding of 0.99 makes the weight astronomical; a cell that would not
          // fit far inside the int range (and away from the DP's minus infinity) is kept too.
          if (!(std::fabs(scaled) < 1e9)) continue;
          const int value = static_cast<int>(scaled);  // truncation toward zero
          if (value != old_value) changed = true;
          matrix[row_base + a][column_base + b] = value;
          if (a == code_T) matrix[row_u][column_base + b] = value;
          if (b == code_T) matrix[row_base + a][column_u] = value;
          if (a == code_T && b == code_T) matrix[row_u][column_u] = value;
        }
      }
    }
  }
  return changed;
}

double** computeWordMutationProbabilities(const int* trinuc_counts) {
  const int* count1 = trinuc_counts;
  const int* count2 = trinuc_counts + 64;
  double** table = static_cast<double**>(std::malloc(64 * sizeof(double*)));
  if (!table) allocation_failure("probabilities", "computeWordMutationProbabilities()");
  double* cells = static_cast<double*>(std::malloc(64 * 64 * sizeof(double)));
  if (!cells) allocation_failure("prtable", "computeWordMutationProbabilities()");
  double t1 = 0, t2 = 0;
  for (int i = 0; i < 64; ++i) {
    t1 += count1[i];
    t2 += count2[i];
  }
  // Without a complete trinucleotide on one side there is nothing to expect: all zero.
  const bool empty = t1 == 0 || t2 == 0;
  for (int i = 0; i < 64; ++i) {
    table[i] = cells + 64 * i;
    for (int j = 0; j < 64; ++j)
      table[i][j] = empty ? 0.0 : static_cast<double>(count1[i]) * count2[j] / (t1 * t2);
  }
  return table;
}

void release_word_probabilities(double** table) {
  if (!table) return;
  std::free(table[0]);  // the cells, one block behind the row pointers
  std::free(table);
}

}  // namespace vesk

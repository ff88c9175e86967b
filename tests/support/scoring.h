// A substitution matrix for tests, built from (match, transversion, transition, other) as the
// command line builds it, and released with the object.
#pragma once

#include <array>
#include <cstdlib>

#include "core/tables.h"
#include "stats/substitution.h"

namespace vesk_test {

class test_matrix {
 public:
  explicit test_matrix(const std::array<int, 4>& costs = {5, -4, -3, -4}) : rows_(vesk::int_directtable(32, 32)) {
    vesk::build_matrix_from_costs(rows_, costs.data(), max_abs_cost_);
  }
  ~test_matrix() { std::free(rows_); }
  test_matrix(const test_matrix&) = delete;
  test_matrix& operator=(const test_matrix&) = delete;

  int** rows() const { return rows_; }
  // The largest |cell| of the build, as gp_max_abs_cost holds it after the default build.
  int max_abs_cost() const { return max_abs_cost_; }

 private:
  int** rows_;
  int max_abs_cost_ = 0;
};

}  // namespace vesk_test

#include "core/tables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace vesk {
namespace {

template <typename Cell>
void check_layout(Cell** table, int rows, int columns) {
  // The cells follow the row pointers in the same block, row after row: freeing the block
  // releases everything, and the rows are contiguous for the DP sweeps.
  Cell* cells = reinterpret_cast<Cell*>(table + rows);
  for (int r = 0; r < rows; ++r) ASSERT_EQ(table[r], cells + static_cast<long>(r) * columns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) table[r][c] = static_cast<Cell>(r * 1000 + c);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) ASSERT_EQ(table[r][c], static_cast<Cell>(r * 1000 + c));
}

struct shape {
  int rows, columns;
};
void PrintTo(const shape& s, std::ostream* os) { *os << s.rows << "x" << s.columns; }

class DirectTable : public testing::TestWithParam<shape> {};

TEST_P(DirectTable, OneBlockOfRowPointersThenRows) {
  const shape s = GetParam();
  int** ints = int_directtable(s.rows, s.columns);
  check_layout(ints, s.rows, s.columns);
  std::free(ints);
  double** reals = real_directtable(s.rows, s.columns);
  check_layout(reals, s.rows, s.columns);
  std::free(reals);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DirectTable,
                         testing::Values(shape{32, 32}, shape{2, 4}, shape{1, 1}, shape{7, 3}, shape{64, 64},
                                         shape{0, 5}, shape{3, 0}),
                         [](const auto& info) {
                           return std::to_string(info.param.rows) + "x" + std::to_string(info.param.columns);
                         });

// The whole of standard error, not a pattern: the message must be exactly this.
const auto itable_failure = testing::Eq(std::string("* Allocation Error :\"itable\", function \"int_directtable()\"\n"));

TEST(DirectTableDeath, ImpossibleShapesAreAllocationFailures) {
  EXPECT_EXIT(int_directtable(-1, 4), testing::ExitedWithCode(1), itable_failure);
  EXPECT_EXIT(real_directtable(4, -1), testing::ExitedWithCode(1), itable_failure);
  // 2^31 rows of 2^31 doubles do not fit a 64-bit size: refused before any allocation.
  EXPECT_EXIT(real_directtable(INT_MAX, INT_MAX), testing::ExitedWithCode(1), itable_failure);
}

}  // namespace
}  // namespace vesk

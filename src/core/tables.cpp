#include "core/tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/messages.h"

namespace vesk {

namespace {

// Row pointers first, then the cells: with 8-byte pointers the cells start 8-aligned, which
// suits both int and double cells.
template <typename Cell>
Cell** direct_table(int rows, int columns) {
  static_assert(alignof(Cell*) % alignof(Cell) == 0);
  if (rows < 0 || columns < 0) allocation_failure("itable", "int_directtable()");
  const std::size_t r = static_cast<std::size_t>(rows);
  const std::size_t c = static_cast<std::size_t>(columns);
  // Guard the size computation itself: a wrapped product would hand back a short block.
  const std::size_t per_row = sizeof(Cell*) + c * sizeof(Cell);
  if (r != 0 && per_row > SIZE_MAX / r) allocation_failure("itable", "int_directtable()");
  const std::size_t bytes = r * per_row;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (!block) allocation_failure("itable", "int_directtable()");
  Cell** table = static_cast<Cell**>(block);
  Cell* cells = reinterpret_cast<Cell*>(table + r);
  for (std::size_t i = 0; i < r; ++i) table[i] = cells + i * c;
  return table;
}

}  // namespace

int** int_directtable(int rows, int columns) { return direct_table<int>(rows, columns); }

double** real_directtable(int rows, int columns) { return direct_table<double>(rows, columns); }

}  // namespace vesk

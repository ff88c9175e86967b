// Two-dimensional tables in one allocation: the row pointers followed by the rows, addressed
// as table[row][column] and released with one std::free. Cells are not cleared.
#pragma once

namespace vesk {

int** int_directtable(int rows, int columns);
double** real_directtable(int rows, int columns);

}  // namespace vesk

// The scan's record of the last seed hit on every diagonal. Data only: the hit scanning
// (seeds/scan.cpp) reads and writes it; the work record of a worker holds one, kept from one
// chunk to the next so that many small chunks do not each allocate and clear a table sized
// to the live diagonal range.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk {

struct tuple;

struct diagonal_tables {
  // Diagonal numbers are folded into the tables by AND with the mask of the scan in progress
  // (2^k - 1, at least 32767); the storage may be larger, kept from an earlier chunk.
  int mask = 0;
  // Per folded diagonal: (end << 1) | has_tuple, 0 when nothing is recorded. `end` is the
  // scanned window end of the last hit (last_tuple_pos_with_diag); has_tuple says whether
  // last_tuple holds the last tuple created on the diagonal (last_tuple_ptr_with_diag), so that
  // clearing that pointer is a bit in the same word rather than a store into a second table.
  std::vector<std::uint32_t> last_end;
  std::vector<tuple*> last_tuple;  // read only where the has_tuple bit is set
  // Per group of block_diagonals folded diagonals: the largest end recorded in the group since
  // its last reset (0 for none). A hit whose neighbouring groups all hold ends older than its
  // reach can have no chaining partner, which this answers from a table a hundredth the size.
  std::vector<std::uint32_t> block_latest;
  std::vector<int> touched_blocks;  // groups with a nonzero block_latest, to be reset

  static constexpr int block_shift = 5;
  static constexpr int block_diagonals = 1 << block_shift;
};

}  // namespace vesk

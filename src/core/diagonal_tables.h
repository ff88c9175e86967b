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
  // Diagonal numbers are folded into the tables modulo `modulus`, a multiple of the group
  // size chosen per scan (see fold_diagonals); the storage may be larger, kept from an
  // earlier chunk. reciprocal = floor(2^32 / modulus), for the remainder without a division.
  std::uint32_t modulus = 0;
  std::uint64_t reciprocal = 0;
  // Per folded diagonal: (end << 1) | has_tuple, 0 when nothing is recorded. `end` is the
  // scanned window end of the last hit (last_tuple_pos_with_diag); has_tuple says whether the
  // diagonal has a last tuple (last_tuple_ptr_with_diag), so that clearing that pointer is a
  // bit in the same word rather than a store into a second table.
  std::vector<std::uint32_t> last_end;
  // The same ends, kept by the bands that share a scan's neighbour search: the low 16 bits
  // of each end, which a band reads back relative to the scan (0 for none).
  std::vector<std::uint16_t> band_ends;

  // The last tuples, by folded diagonal, for the diagonals whose has_tuple bit is set: a hash
  // table (open addressing, linear probing), since at any time only the diagonals with a hit
  // in the last rho positions can be asked for theirs, a few thousand where a table of every
  // folded diagonal would hold 8 bytes for each of millions. An entry whose bit has been
  // cleared, or whose end has fallen more than rho behind the window start (no hit can reach
  // it any more), stays until the table is rebuilt without it.
  std::vector<std::uint32_t> tuple_diagonal;  // the folded diagonal, or no_diagonal
  std::vector<tuple*> tuple_of;
  // With the neighbour search shared by diagonal bands, the ends live with the bands, and the
  // scan keeps beside each last tuple the end it was recorded at: the tuple is still the
  // diagonal's last when that end is the diagonal's last end.
  std::vector<int> tuple_end;
  std::size_t tuples_stored = 0;
  int tuple_shift = 32;  // 32 - log2(tuple_diagonal.size())
  static constexpr std::uint32_t no_diagonal = 0xffffffffu;
  // Per group of block_diagonals folded diagonals: the largest end recorded in the group since
  // its last reset (0 for none). A hit whose neighbouring groups all hold ends older than its
  // reach can have no chaining partner, which this answers from a table a hundredth the size.
  std::vector<std::uint32_t> block_latest;
  std::vector<int> touched_blocks;  // groups with a nonzero block_latest, to be reset

  static constexpr int block_shift = 5;
  static constexpr int block_diagonals = 1 << block_shift;
};

}  // namespace vesk

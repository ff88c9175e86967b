// The multi-FASTA reader: one file whole into memory, one byte of nucleotide code per
// letter, chunks (records) concatenated without separators, with the chunk tables and the
// composition counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

struct fasta_data {
  std::vector<std::uint8_t> codes;  // all chunks, concatenated
  std::vector<std::string> chunk_names;
  std::vector<int> chunk_sizes;
  std::vector<int> chunk_starts;  // chunk k occupies chunk_starts[k] .. + chunk_sizes[k]
};

// Reads `file_name` into `out` and adds its A, C, G, T counts (U as T, both cases) into
// counts[4] and its trinucleotide counts (16 x first + 4 x second + third) into trinuc[64].
// File errors are reported on standard error and end the process with status 1; characters
// outside the alphabet are warned about once per value and ignored.
void CreateData(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64]);

}  // namespace vesk

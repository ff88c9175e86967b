// The multi-FASTA reader: one file whole into memory, one byte of nucleotide code per
// letter, chunks (records) concatenated without separators, with the chunk tables and the
// composition counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_identity.h"

namespace vesk {

struct fasta_data {
  std::vector<std::uint8_t> codes;  // all chunks, concatenated
  std::vector<std::string> chunk_names;
  std::vector<int> chunk_sizes;
  std::vector<int> chunk_starts;  // chunk k occupies chunk_starts[k] .. + chunk_sizes[k]
  file_identity identity;         // the file that was read; unknown for an image in memory
};

// Reads `file_name` into `out` and adds its A, C, G, T counts (U as T, both cases) into
// counts[4] and its trinucleotide counts (16 x first + 4 x second + third) into trinuc[64].
// A file that cannot be read or breaks the layout raises run_failure with its message;
// characters outside the alphabet are warned about once per value and ignored. The codes
// leave room for `spare_codes` more, so that the caller can pad them without moving them: a
// genome-sized file then takes one byte per letter, not two for a moment.
void CreateData(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64],
                std::size_t spare_codes = 0);

// The same reading of a whole file image held in memory. `file_name` stands for the file in
// the messages and names the chunk of a file without headers.
void read_fasta_image(const std::string& file_name, std::string_view image, fasta_data& out, int counts[4],
                      int trinuc[64], std::size_t spare_codes = 0);

}  // namespace vesk

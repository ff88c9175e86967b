// The multi-FASTA reader: one file whole into memory, one byte of nucleotide code per
// letter, chunks (records) concatenated without separators, with the chunk tables and the
// composition counts.
//
// A file may be gzip-compressed (one member or several, as bgzip writes), a pipe or standard
// input ("-"). A regular uncompressed file is read twice, first to count its letters so that
// the code array is allocated once at its exact size; anything else is read once, the code
// array growing in place as the letters come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/code_buffer.h"
#include "core/file_identity.h"

namespace vesk {

inline constexpr std::size_t max_chunk_name = 1024;

struct fasta_data {
  code_buffer codes;  // all chunks, concatenated
  // The header line after its first character, blanks and tabs as '_', at most
  // max_chunk_name characters; "unnamed_<k>" for the k-th record when the line is empty.
  std::vector<std::string> chunk_names;
  // The first word of the header line (from the first character that is not a blank or a
  // tab to the next blank or tab), as the tools of the field name records; "unnamed_<k>"
  // when there is none.
  std::vector<std::string> chunk_ids;
  std::vector<int> chunk_sizes;
  std::vector<int> chunk_starts;  // chunk k occupies chunk_starts[k] .. + chunk_sizes[k]
  file_identity identity;         // the file that was read; unknown for an image in memory
};

// Reads `file_name` ("-": standard input) into `out` and adds its A, C, G, T counts (U as T,
// both cases) into counts[4] and its trinucleotide counts (16 x first + 4 x second + third)
// into trinuc[64]. A file that cannot be read or breaks the layout raises run_failure with
// its message; characters outside the alphabet are warned about once per value and ignored.
void CreateData(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64]);

// The same reading of a whole file image held in memory, as a regular file would be read.
// `file_name` stands for the file in the messages and names the chunk of a file without
// headers.
void read_fasta_image(const std::string& file_name, std::string_view image, fasta_data& out, int counts[4],
                      int trinuc[64]);

// The same reading, throwing input_error (input/byte_source.h) with the message that
// CreateData would print instead of ending the process. Warnings still go to standard error.
void read_fasta_file(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64]);

// How read_fasta_memory treats plain text: as a regular file, in two passes, or as a pipe,
// in one. Compressed data is always read in one pass.
enum class memory_reading : std::uint8_t { as_file, as_pipe };

// Reads bytes held in memory, plain or gzip-compressed, as read_fasta_file reads a file of
// that name; throws input_error.
void read_fasta_memory(std::span<const std::uint8_t> bytes, const std::string& file_name, fasta_data& out,
                       int counts[4], int trinuc[64], memory_reading how = memory_reading::as_file);

}  // namespace vesk

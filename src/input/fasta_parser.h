// The rules of the multi-FASTA reader applied to blocks of bytes, in one of three ways:
//
//   check      the first of two passes over a regular file: validates the layout, warns once
//              per invalid byte value, counts letters and headers;
//   store      the second pass: stores codes, chunk tables and composition into tables sized
//              from the first pass, trusting its validation;
//   one pass   both at once, for an input that cannot be read twice (a pipe, gzip data),
//              growing the code array as letters come.
//
// The three give the same codes, tables, counts, warnings and errors for the same bytes.
// Every failure throws input_error.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/code_buffer.h"
#include "input/fasta_reader.h"

namespace vesk {

enum class parse_mode : std::uint8_t { check, store, one_pass };

class fasta_parser {
 public:
  explicit fasta_parser(const std::string& file_name) : file_name_(file_name) {}

  // Starts a pass over the file from its first byte. A store pass needs the check pass
  // before it and the destination of the results.
  void begin_pass(parse_mode mode, fasta_data* out);
  // The next block of the pass (blocks may split lines, header lines and the byte-order mark
  // anywhere except that the mark must stand whole in the first block).
  void consume(std::span<const std::uint8_t> block);
  // Ends the pass: the end-of-file errors after a check or one pass, and the results after a
  // store or one pass, whose counts are added into counts[4] and trinuc[64].
  void end_pass(int counts[4], int trinuc[64]);

 private:
  template <bool check, bool store>
  void run(const std::uint8_t* at, const std::uint8_t* end);
  template <bool store>
  const std::uint8_t* continue_header(const std::uint8_t* at, const std::uint8_t* end);
  void begin_header();
  void end_header();
  void warn_invalid(std::uint8_t c);
  void grow_codes();
  [[noreturn]] void file_changed() const;

  const std::string& file_name_;
  parse_mode mode_ = parse_mode::check;
  fasta_data* out_ = nullptr;
  bool first_block_ = true;

  // What the check sees (also in one pass).
  long line_ = 1;
  long column_ = 1;
  bool reported_[256] = {};
  std::int64_t letters_ = 0;
  std::int64_t headers_ = 0;
  std::int64_t letters_before_headers_ = 0;

  // What the store keeps (also in one pass).
  std::uint8_t* codes_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t p_ = 0;          // write position
  std::size_t high_water_ = 0;  // codes written at most: those before the first header stay there
  std::size_t d_ = 0;          // start of the open chunk
  std::int64_t letters_stored_ = 0;
  std::int64_t headers_stored_ = 0;
  unsigned triplet_ = 0;
  int run_ = 0;  // A, C, G, T or U letters since the file start or the last header, up to 3
  int counts_[4] = {};
  int trinuc_[64] = {};

  // The header line being read.
  bool in_header_ = false;
  std::string name_;       // blanks and tabs as '_', at most max_chunk_name characters
  std::size_t word_begin_ = 0;  // the first word of the line within name_
  std::size_t word_end_ = 0;
  bool word_done_ = false;
};

}  // namespace vesk

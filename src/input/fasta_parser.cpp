/*
 * Turns blocks of FASTA bytes into letter codes, chunk tables and base and triplet counts, or only
 * validates and counts them. A pass runs begin_pass, consume for each block, then end_pass; the
 * position is kept in members, so a block may end in the middle of a line. run sorts bytes by
 * class and hands header lines to begin_header, continue_header and end_header. The totals in
 * letters_ and headers_ outlive a check pass: the store pass sizes its tables by them and stops
 * with an error if its own totals differ. The caller's counters change only in end_pass.
 */
#include "input/fasta_parser.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <climits>
#include <exception>
#include <string>
#include <utility>

#include "core/messages.h"
#include "core/nucleotide.h"
#include "input/byte_source.h"
#include "input/content_kind.h"

namespace vesk {

namespace {

enum byte_class : std::uint8_t { other_byte, letter_byte, blank_byte, line_end_byte, header_byte };

// Bytes outside the alphabet, the blanks, the line ends and the header characters '>', '#' and ':'
// keep other_byte, the class that earns a warning.
constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) classes[c] = other_byte;
  for (const char* a = gv_alphabet; *a; ++a) classes[static_cast<unsigned char>(*a)] = letter_byte;
  classes[' '] = blank_byte;
  classes['\t'] = blank_byte;
  classes['\n'] = line_end_byte;
  classes['\r'] = line_end_byte;
  classes['>'] = header_byte;
  classes['#'] = header_byte;
  classes[':'] = header_byte;
  return classes;
}

constexpr std::array<std::uint8_t, 256> byte_classes = make_byte_classes();

// The code array of a one-pass reading starts at a block and doubles: few growths, each
// served by remapping (core/code_buffer.h).
constexpr std::size_t first_capacity = std::size_t{1} << 20;

[[noreturn]] void throw_file_message(const char* format, const std::string& file_name) {
  std::string text;
  append_format(text, format, file_name.c_str());
  throw input_error(text);
}

// Growing a table may throw std::bad_alloc or std::length_error; both become input_error here, the
// one exception type that callers of the reader expect.
template <class Table, class Value>
void append_entry(Table& table, Value&& value, const char* variable) {
  try {
    table.push_back(std::forward<Value>(value));
  } catch (const std::exception&) {
    throw_allocation_error(variable);
  }
}

template <class Table>
void reserve_entries(Table& table, std::size_t entries, const char* variable) {
  try {
    table.reserve(entries);
  } catch (const std::exception&) {
    throw_allocation_error(variable);
  }
}

// The name a record gets when its header gives none: readers reject an empty first column.
std::string unnamed_record(std::size_t number) { return "unnamed_" + std::to_string(number); }

}  // namespace

void fasta_parser::begin_pass(parse_mode mode, fasta_data* out) {
  mode_ = mode;
  out_ = out;
  first_block_ = true;
  in_header_ = false;
  // A store pass leaves these alone: letters_ and headers_ still hold the check pass's totals,
  // needed below and in end_pass.
  if (mode != parse_mode::store) {
    line_ = 1;
    column_ = 1;
    std::fill(std::begin(reported_), std::end(reported_), false);
    letters_ = 0;
    headers_ = 0;
  }
  if (mode == parse_mode::check) return;

  *out_ = fasta_data{};
  p_ = high_water_ = d_ = 0;
  letters_stored_ = headers_stored_ = letters_before_headers_ = 0;
  triplet_ = 0;
  run_ = 0;
  std::fill(std::begin(counts_), std::end(counts_), 0);
  std::fill(std::begin(trinuc_), std::end(trinuc_), 0);
  if (mode == parse_mode::store) {
    // Sized by the first pass, so that nothing grows while the codes are stored.
    if (!out_->codes.reserve(static_cast<std::size_t>(letters_))) throw_allocation_error("data");
    // A file without headers still yields one chunk, hence room for at least one entry.
    const std::size_t entries = headers_ > 0 ? static_cast<std::size_t>(headers_) : 1;
    reserve_entries(out_->chunk_names, entries, "chunkname");
    reserve_entries(out_->chunk_ids, entries, "chunkname");
    reserve_entries(out_->chunk_sizes, entries, "chunksize");
    reserve_entries(out_->chunk_starts, entries, "chunkstart");
  }
  codes_ = out_->codes.data();
  capacity_ = out_->codes.capacity();
}

void fasta_parser::consume(std::span<const std::uint8_t> block) {
  if (first_block_) {
    first_block_ = false;
    block = without_bom(block);
  }
  const std::uint8_t* at = block.data();
  const std::uint8_t* end = at + block.size();
  switch (mode_) {
    case parse_mode::check:
      run<true, false>(at, end);
      break;
    case parse_mode::store:
      run<false, true>(at, end);
      break;
    case parse_mode::one_pass:
      run<true, true>(at, end);
      break;
  }
}

// Lines and columns count from 1, a CR and an LF each end a line of their own, and a header
// character starts a header line only in column 1.
template <bool check, bool store>
void fasta_parser::run(const std::uint8_t* at, const std::uint8_t* end) {
  while (at < end) {
    if (in_header_) {
      at = continue_header<store>(at, end);
      continue;
    }
    for (; at < end; ++at) {
      const std::uint8_t c = *at;
      const std::uint8_t kind = byte_classes[c];
      if (kind == letter_byte) {
        if constexpr (check) {
          ++letters_;
          ++column_;
        }
        if constexpr (store) {
          // In a store pass a full array means more letters than the check pass counted, and
          // grow_codes then throws instead of growing.
          if (p_ == capacity_) [[unlikely]]
            grow_codes();
          const std::uint8_t code = static_cast<std::uint8_t>(letter_code[c]);
          codes_[p_++] = code;
          ++letters_stored_;
          const int base = code & 15;
          // Ambiguous letters are stored but leave the triplet alone, so a triplet may span one.
          if (base <= 3 || base == code_U) {
            const int bits = gv_code2bits[code];
            ++counts_[bits];
            // Two bits per letter, with the mask keeping the last three letters: values 1, 2, 3
            // give 16 + 8 + 3 = 27. Triplets overlap, so a run of five letters counts three.
            triplet_ = ((triplet_ << 2) | static_cast<unsigned>(bits)) & 63u;
            if (run_ < 3) ++run_;
            // With fewer than three letters since the last header, the index would stand for a
            // triplet that is not in the record.
            if (run_ == 3) ++trinuc_[triplet_];
          }
        }
      } else if (kind == header_byte) {
        if constexpr (check) {
          if (column_ != 1) {
            std::string text;
            append_format(text, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                          file_name_.c_str(), c, line_, column_);
            throw input_error(text);
          }
          ++headers_;
        }
        ++at;
        begin_header();
        break;
      } else if constexpr (check) {
        if (kind == blank_byte) {
          ++column_;
        } else if (kind == line_end_byte) {
          ++line_;
          column_ = 1;
        } else {
          warn_invalid(c);
          ++column_;
        }
      }
    }
  }
}

template <bool store>
const std::uint8_t* fasta_parser::continue_header(const std::uint8_t* at, const std::uint8_t* end) {
  for (; at < end; ++at) {
    const std::uint8_t c = *at;
    if (c == '\n' || c == '\r') {
      end_header();
      return at + 1;
    }
    if constexpr (store) {
      if (name_.size() >= max_chunk_name) continue;
      const bool blank = c == ' ' || c == '\t';
      // Tracks the first word as a range in name_. For "> ab cd" the leading blank moves both ends
      // to 1, the letters move word_end_ to 3 and the next blank freezes it: the name is "_ab_cd",
      // the id "ab".
      if (!word_done_) {
        if (!blank)
          word_end_ = name_.size() + 1;
        else if (word_end_ > word_begin_)
          word_done_ = true;
        else
          word_begin_ = word_end_ = name_.size() + 1;
      }
      // Blanks become '_' so that the name stays one field in the tabular outputs.
      name_.push_back(blank ? '_' : static_cast<char>(c));
    }
  }
  return at;
}

// Closes the chunk before this header and opens the next. The size of a chunk is known only when
// the next header or the end of the file comes, so the new entry starts with size 0. Its name
// follows in end_header; until then the name tables are one entry shorter than the others.
void fasta_parser::begin_header() {
  in_header_ = true;
  if (mode_ == parse_mode::check) return;
  if (mode_ == parse_mode::store && headers_stored_ == headers_) file_changed();
  std::vector<int>& sizes = out_->chunk_sizes;
  if (headers_stored_ == 0) {
    // Letters before the first header belong to no chunk; they stay in the counts, and in
    // the array until letters after a header overwrite them.
    letters_before_headers_ = static_cast<std::int64_t>(p_);
    high_water_ = p_;
    p_ = 0;
  } else if (d_ < p_) {
    sizes.back() = static_cast<int>(p_ - d_);
  } else {
    // A chunk without letters leaves no entry: the next header takes it over.
    out_->chunk_starts.pop_back();
    sizes.pop_back();
    out_->chunk_names.pop_back();
    out_->chunk_ids.pop_back();
  }
  append_entry(out_->chunk_starts, static_cast<int>(p_), "chunkstart");
  append_entry(sizes, 0, "chunksize");
  ++headers_stored_;
  d_ = p_;
  // Forgetting the triplet keeps one from spanning two records.
  triplet_ = 0;
  run_ = 0;
  name_.clear();
  word_begin_ = word_end_ = 0;
  word_done_ = false;
}

// Reached from a line end, or from end_pass when the file stops inside a header line, so that an
// opened entry gets its name and id either way.
void fasta_parser::end_header() {
  in_header_ = false;
  if (mode_ != parse_mode::store) ++line_;
  if (mode_ == parse_mode::check) return;
  // The entry's 1-based number is the record's number in every table and for -S.
  const std::size_t number = out_->chunk_starts.size();
  try {
    // The number counts this entry, added by begin_header, but no earlier record without letters,
    // since those were removed.
    out_->chunk_names.push_back(name_.empty() ? unnamed_record(number) : name_);
    out_->chunk_ids.push_back(word_end_ > word_begin_ ? name_.substr(word_begin_, word_end_ - word_begin_)
                                                      : unnamed_record(number));
  } catch (const std::exception&) {
    throw_allocation_error("chunkname[j]");
  }
}

void fasta_parser::warn_invalid(std::uint8_t c) {
  if (reported_[c]) return;
  reported_[c] = true;
  report("* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld "
         "(ignored and not reported anymore on this file)\n",
         file_name_.c_str(), c, static_cast<unsigned>(c), line_, column_);
}

void fasta_parser::grow_codes() {
  if (mode_ == parse_mode::store) file_changed();
  // Every code array offset is an int.
  if (capacity_ >= static_cast<std::size_t>(INT_MAX))
    throw_file_message("* Error : file \"%s\" is too large\n", file_name_);
  // From an empty array this asks for 1048576 codes, then 2097152 and so on; at 1073741824 the
  // doubling is clipped to 2147483647, after which a further letter is an error.
  const std::size_t wanted = std::min(std::max(2 * capacity_, first_capacity), static_cast<std::size_t>(INT_MAX));
  if (!out_->codes.reserve(wanted)) throw_allocation_error("data");
  codes_ = out_->codes.data();
  capacity_ = out_->codes.capacity();
}

void fasta_parser::file_changed() const {
  throw_file_message("* Error : file \"%s\" changed while it was read\n", file_name_);
}

void fasta_parser::end_pass(int counts[4], int trinuc[64]) {
  if (in_header_) end_header();
  if (mode_ != parse_mode::store) {
    // letters_ is 64 bits wide, so a check pass can count beyond the limit and fail here, before a
    // store pass reserves anything.
    if (letters_ > INT_MAX) throw_file_message("* Error : file \"%s\" is too large\n", file_name_);
    if (letters_ == 0) throw_file_message("* Error : empty file \"%s\"\n", file_name_);
  }
  if (mode_ == parse_mode::check) return;
  if (mode_ == parse_mode::store && (letters_stored_ != letters_ || headers_stored_ != headers_)) file_changed();

  fasta_data& out = *out_;
  high_water_ = std::max(high_water_, p_);
  std::size_t length;
  // When headers exist but no letter follows them, p_ went back to 0 and nothing overwrote the
  // early letters, so letters_stored_ codes still stand at the front of the array.
  if (headers_stored_ == 0 || p_ == 0) {
    // No header, or no letter after any header: the whole file is one chunk named after it,
    // holding the letters that stand before the first header.
    length = static_cast<std::size_t>(letters_stored_);
    std::string id = file_name_.substr(0, max_chunk_name);
    std::replace(id.begin(), id.end(), ' ', '_');
    std::replace(id.begin(), id.end(), '\t', '_');
    try {
      out.chunk_names.assign(1, file_name_.substr(0, max_chunk_name));
      out.chunk_ids.assign(1, std::move(id));
      out.chunk_sizes.assign(1, static_cast<int>(length));
      out.chunk_starts.assign(1, 0);
    } catch (const std::exception&) {
      throw_allocation_error("chunkname");
    }
  } else {
    length = p_;
    // No further header comes to close the last chunk, so the step from begin_header is repeated
    // here: set its size, or drop its entry when it has no letters.
    if (d_ < p_) {
      out.chunk_sizes.back() = static_cast<int>(p_ - d_);
    } else {
      out.chunk_starts.pop_back();
      out.chunk_sizes.pop_back();
      out.chunk_names.pop_back();
      out.chunk_ids.pop_back();
    }
    // For ACGT, then a header, then GG: four codes are written, p_ returns to 0, GG overwrites the
    // first two, and the length is 2 while the counts cover six letters.
    if (letters_before_headers_ > 0) {
      std::string text = std::to_string(letters_before_headers_) + " letters stand before the first header line of " +
                         file_name_ + ": they belong to no record but count in the composition";
      warning(text.c_str());
    }
  }
  assert(length <= high_water_ && length <= out.codes.capacity());
  out.codes.set_size(length);
  out.codes.shrink_to_fit();
  for (int i = 0; i < 4; ++i) counts[i] += counts_[i];
  for (int i = 0; i < 64; ++i) trinuc[i] += trinuc_[i];
}

}  // namespace vesk

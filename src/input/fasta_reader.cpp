#include "input/fasta_reader.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>

#include "core/messages.h"
#include "core/nucleotide.h"

namespace vesk {

namespace {

// Large blocks keep the two passes of a genome-sized file at a few read calls per megabyte.
constexpr std::size_t block_size = std::size_t{1} << 20;
constexpr std::size_t max_chunk_name = 1024;

enum byte_class : std::uint8_t { other_byte, letter_byte, blank_byte, line_end_byte, header_byte };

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

// A file read from its start in blocks, byte by byte, with a rewind for the second pass; or
// a file image in memory, read the same way as one block.
class block_reader {
 public:
  explicit block_reader(const std::string& file_name) : name_(file_name) {
    fd_ = ::open(name_.c_str(), O_RDONLY);
    if (fd_ < 0) failf("* Error : unable to open \"%s\": errno = %d \n", name_.c_str(), errno);
    try {
      buffer_.reset(new unsigned char[block_size]);
    } catch (const std::bad_alloc&) {
      ::close(fd_);
      allocation_failure("buffer", "CreateData()");
    }
    data_ = buffer_.get();
  }
  block_reader(const std::string& file_name, std::string_view image)
      : name_(file_name), data_(reinterpret_cast<const unsigned char*>(image.data())), end_(image.size()) {}
  ~block_reader() {
    if (fd_ >= 0) ::close(fd_);
  }
  block_reader(const block_reader&) = delete;
  block_reader& operator=(const block_reader&) = delete;

  // The next byte (0 to 255), or -1 at the end of the file.
  int next() {
    if (pos_ == end_ && !refill()) return -1;
    return data_[pos_++];
  }

  // Skips the rest of a line, its line end included.
  void skip_line() {
    for (int c = next(); c >= 0 && c != '\n' && c != '\r'; c = next()) {
    }
  }

  // A pipe cannot be read twice: the second pass would silently see an empty file.
  void rewind() {
    if (fd_ < 0) {
      pos_ = 0;
      return;
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0)
      failf("* Error : unable to rewind \"%s\": errno = %d \n", name_.c_str(), errno);
    pos_ = end_ = 0;
    at_end_ = false;
  }

  file_identity identity() const { return fd_ >= 0 ? identity_of_descriptor(fd_) : file_identity{}; }

 private:
  bool refill() {
    if (fd_ < 0 || at_end_) return false;
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.get(), block_size);
    } while (n < 0 && errno == EINTR);
    // A failed read must not pass for the end of the file, or the sequence would be cut short.
    if (n < 0) failf("* Error : unable to read \"%s\": errno = %d \n", name_.c_str(), errno);
    if (n == 0) {
      at_end_ = true;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  const std::string& name_;
  int fd_ = -1;  // -1 for an image in memory
  std::unique_ptr<unsigned char[]> buffer_;
  const unsigned char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool at_end_ = false;
};

struct first_pass_result {
  std::int64_t letters = 0;
  std::int64_t headers = 0;
};

// Validates the layout, warns once per invalid byte value and counts letters and headers.
// Lines and columns count from 1, and a CR and an LF each end a line of their own.
first_pass_result validate_and_count(block_reader& in, const std::string& file_name) {
  first_pass_result r;
  long line = 1;
  long column = 1;
  bool reported[256] = {};
  for (int c = in.next(); c >= 0; c = in.next()) {
    switch (byte_classes[c]) {
      case letter_byte:
        ++r.letters;
        ++column;
        break;
      case blank_byte:
        ++column;
        break;
      case line_end_byte:
        ++line;
        column = 1;
        break;
      case header_byte:
        if (column != 1)
          failf("* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                 file_name.c_str(), c, line, column);
        in.skip_line();
        ++r.headers;
        ++line;
        break;
      default:
        if (!reported[c]) {
          reported[c] = true;
          report("* Warning : file \"%s\" : invalid character '%c' (\"0x%2X\") on line %ld, column %ld "
                 "(ignored and not reported anymore on this file)\n",
                 file_name.c_str(), c, static_cast<unsigned>(c), line, column);
        }
        ++column;
        break;
    }
  }
  return r;
}

template <typename T>
void allocate_table(std::vector<T>& table, std::size_t size, const char* variable) {
  try {
    table.resize(size);
  } catch (const std::exception&) {
    allocation_failure(variable, "CreateData()");
  }
}

[[noreturn]] void file_changed(const std::string& file_name) {
  failf("* Error : file \"%s\" changed while it was read\n", file_name.c_str());
}

// The rest of a header line: blanks and tabs become '_' so that the name stays one field in
// the tabular outputs; only the first max_chunk_name characters are kept.
void read_chunk_name(block_reader& in, std::string& name) {
  try {
    name.clear();
    for (int c = in.next(); c >= 0 && c != '\n' && c != '\r'; c = in.next()) {
      if (name.size() < max_chunk_name) name.push_back(c == ' ' || c == '\t' ? '_' : static_cast<char>(c));
    }
  } catch (const std::exception&) {
    allocation_failure("chunkname[j]", "CreateData()");
  }
}

// Both passes over one source.
void read_fasta(block_reader& in, const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64],
                std::size_t spare_codes) {
  const first_pass_result layout = validate_and_count(in, file_name);
  if (layout.letters > INT_MAX) failf("* Error : file \"%s\" is too large\n", file_name.c_str());
  if (layout.letters == 0) failf("* Error : empty file \"%s\"\n", file_name.c_str());

  out = fasta_data{};
  try {
    out.codes.reserve(static_cast<std::size_t>(layout.letters) + spare_codes);
  } catch (const std::exception&) {
    allocation_failure("data", "CreateData()");
  }
  allocate_table(out.codes, static_cast<std::size_t>(layout.letters), "data");
  const std::size_t table_size = layout.headers > 0 ? static_cast<std::size_t>(layout.headers) : 1;
  allocate_table(out.chunk_names, table_size, "chunkname");
  allocate_table(out.chunk_sizes, table_size, "chunksize");
  allocate_table(out.chunk_starts, table_size, "chunkstart");

  in.rewind();
  std::uint8_t* const codes = out.codes.data();
  const int capacity = static_cast<int>(layout.letters);
  std::int64_t letters_seen = 0;
  std::int64_t headers_seen = 0;
  int p = 0;  // write position
  int i = 0;  // entries opened so far
  int d = 0;  // start of the open chunk
  unsigned triplet = 0;
  int run = 0;  // A, C, G, T or U letters since the file start or the last header, up to 3
  for (int c = in.next(); c >= 0; c = in.next()) {
    const std::uint8_t kind = byte_classes[c];
    if (kind == letter_byte) {
      if (p == capacity) file_changed(file_name);
      const std::uint8_t code = static_cast<std::uint8_t>(letter_code[c]);
      codes[p++] = code;
      ++letters_seen;
      const int base = code & 15;
      // Ambiguous letters are stored but leave the triplet alone, so a triplet may span one.
      if (base <= 3 || base == code_U) {
        const int bits = gv_code2bits[code];
        ++counts[bits];
        triplet = ((triplet << 2) | static_cast<unsigned>(bits)) & 63u;
        if (run < 3) ++run;
        if (run == 3) ++trinuc[triplet];
      }
    } else if (kind == header_byte) {
      if (headers_seen == layout.headers) file_changed(file_name);
      if (headers_seen == 0) {
        // Letters before the first header belong to no chunk; they stay in the counts.
        p = 0;
      } else if (d < p) {
        out.chunk_sizes[i - 1] = p - d;
      } else {
        --i;  // a chunk without letters leaves no entry: the next header takes it over
      }
      out.chunk_starts[i] = p;
      read_chunk_name(in, out.chunk_names[i]);
      ++i;
      ++headers_seen;
      d = p;
      triplet = 0;
      run = 0;
    }
  }
  if (letters_seen != layout.letters || headers_seen != layout.headers) file_changed(file_name);

  int nbchunks;
  int length;
  if (layout.headers == 0 || p == 0) {
    // No header, or no letter after any header: the whole file is one chunk named after it,
    // holding the letters that stand before the first header.
    nbchunks = 1;
    length = capacity;
    out.chunk_names[0] = file_name.substr(0, max_chunk_name);
    out.chunk_sizes[0] = capacity;
    out.chunk_starts[0] = 0;
  } else {
    length = p;
    if (d < p) {
      out.chunk_sizes[i - 1] = p - d;
      nbchunks = i;
    } else {
      nbchunks = i - 1;
    }
  }
  out.codes.resize(static_cast<std::size_t>(length));
  out.chunk_names.resize(static_cast<std::size_t>(nbchunks));
  out.chunk_sizes.resize(static_cast<std::size_t>(nbchunks));
  out.chunk_starts.resize(static_cast<std::size_t>(nbchunks));
}

}  // namespace

void CreateData(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64],
                std::size_t spare_codes) {
  block_reader in(file_name);
  read_fasta(in, file_name, out, counts, trinuc, spare_codes);
  out.identity = in.identity();
}

void read_fasta_image(const std::string& file_name, std::string_view image, fasta_data& out, int counts[4],
                      int trinuc[64], std::size_t spare_codes) {
  block_reader in(file_name, image);
  read_fasta(in, file_name, out, counts, trinuc, spare_codes);
}

}  // namespace vesk

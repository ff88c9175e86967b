// libFuzzer target: the FASTA reader on a file image in memory, compared with the plain
// line-by-line reading of its rules. A file the reader accepts must give the plain reading's
// codes, chunk tables and counts; a file it refuses must have the fault its message names,
// the first one in file order. gzip data is read through the reader's own detection, as a
// file would be: it must give what the plain reading of its decompressed bytes gives, and
// data that does not decompress must be refused. Other kinds of data (other compressions,
// FASTQ, GenBank, BAM) must be refused with their one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

#include <zlib.h>

#include <algorithm>
#include <span>

#include "core/messages.h"
#include "input/content_kind.h"
#include "input/fasta_plain_reading.h"
#include "input/fasta_reader.h"

namespace {

const std::string image_name = "fuzz.fa";

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "fasta_reader_fuzz: %s\n", what);
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) broken(what);
}

bool is_header_byte(char c) { return c == '>' || c == '#' || c == ':'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The message the reader must give for `image`, or an empty text when it must accept it: the
// first header character standing outside column 1, else "empty" when no letter stands
// outside the header lines.
std::string expected_failure(std::string_view image) {
  const std::string_view alphabet = vesk::gv_alphabet;
  if (image.substr(0, 3) == "\xEF\xBB\xBF") image.remove_prefix(3);
  long line = 1;
  std::size_t line_start = 0;
  bool in_header = false;
  bool any_letter = false;
  for (std::size_t i = 0; i < image.size(); ++i) {
    const char c = image[i];
    if (is_line_end(c)) {
      ++line;
      line_start = i + 1;
      in_header = false;
      continue;
    }
    if (in_header) continue;
    const long column = static_cast<long>(i - line_start) + 1;
    if (is_header_byte(c)) {
      if (column != 1) {
        std::string text;
        vesk::append_format(text, "* Error : file \"%s\" : invalid header char '%c' on line %ld, column %ld\n",
                            image_name.c_str(), c, line, column);
        return text;
      }
      in_header = true;
    } else if (c != '\0' && alphabet.find(c) != std::string_view::npos) {
      any_letter = true;
    }
  }
  if (!any_letter) return "* Error : empty file \"" + image_name + "\"\n";
  return "";
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The gzip members of `image` one after the other, decompressed; false when they do not
// decompress to their end (zero bytes after the last member aside).
bool gunzip(std::string_view image, std::string& text) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) broken("inflateInit2");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(image.data()));
  z.avail_in = static_cast<uInt>(image.size());
  unsigned char out[16384];
  bool ok = true;
  for (;;) {
    z.next_out = out;
    z.avail_out = sizeof out;
    const int status = inflate(&z, Z_NO_FLUSH);
    text.append(reinterpret_cast<const char*>(out), sizeof out - z.avail_out);
    if (status == Z_STREAM_END) {
      // Zero bytes after the last member are padding, as gzip(1) reads them; anything else
      // must be another member.
      const Bytef* rest = z.next_in;
      if (std::all_of(rest, rest + z.avail_in, [](Bytef b) { return b == 0; })) break;
      inflateReset(&z);
      continue;
    }
    if (status != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
      ok = false;
      break;
    }
  }
  inflateEnd(&z);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string decompressed;
  std::string_view text = image;
  std::string failure;
  bool any_refusal = false;  // a gzip fault: the reader's own message
  vesk::content_kind kind = vesk::sniff_content(bytes_of(image));
  const bool compressed = kind == vesk::content_kind::gzip;
  if (compressed) {
    if (!gunzip(image, decompressed) || decompressed.empty()) {
      any_refusal = true;
    } else {
      text = decompressed;
      kind = vesk::sniff_content(bytes_of(text));
    }
  }
  if (!any_refusal) {
    failure = kind == vesk::content_kind::text ? expected_failure(text)
                                               : vesk::unreadable_content_message(kind, image_name, compressed);
  }
  vesk::fasta_data read;
  int counts[4] = {};
  int trinuc[64] = {};
  try {
    vesk::read_fasta_image(image_name, image, read, counts, trinuc);
  } catch (const vesk::run_failure& f) {
    expect(any_refusal || !failure.empty(), "refused a file the plain reading accepts");
    if (any_refusal) {
      expect(f.message.rfind("* Error : ", 0) == 0, "refused broken gzip data without an error line");
    } else {
      expect(f.message == failure, "refused with another message than the file's first fault");
    }
    return 0;
  }
  expect(!any_refusal && failure.empty(), "accepted a file with a fault");

  const vesk_test::reference_read want = vesk_test::read_plainly(text, image_name);
  expect(std::equal(read.codes.data(), read.codes.data() + read.codes.size(), want.codes.begin(), want.codes.end()),
         "codes differ from the plain reading");
  expect(read.chunk_names == want.names, "chunk names differ from the plain reading");
  expect(read.chunk_ids == want.ids, "record names differ from the plain reading");
  expect(read.chunk_sizes == want.sizes, "chunk sizes differ from the plain reading");
  std::size_t next = 0;
  for (std::size_t k = 0; k < read.chunk_sizes.size(); ++k) {
    expect(read.chunk_sizes[k] > 0, "empty chunk");
    expect(read.chunk_starts[k] == static_cast<int>(next), "chunks do not tile the codes");
    next += static_cast<std::size_t>(read.chunk_sizes[k]);
  }
  expect(next == read.codes.size(), "chunks do not cover the codes");
  for (int b = 0; b < 4; ++b) expect(counts[b] == want.counts[b], "letter counts differ");
  for (int t = 0; t < 64; ++t) expect(trinuc[t] == want.trinuc[t], "trinucleotide counts differ");
  expect(!read.identity.known, "an image in memory has a file identity");
  return 0;
}

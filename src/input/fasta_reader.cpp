/*
 * Chooses how an input is read and drives the parser over it. The first block decides: gzip data
 * goes through gzip_source in one pass, text is read twice when the caller asks for two passes and
 * once otherwise, and the remaining kinds are refused. Two of the four entry points let
 * input_error through; the other two hand its message to fail.
 */
#include "input/fasta_reader.h"

#include "core/messages.h"
#include "input/byte_source.h"
#include "input/content_kind.h"
#include "input/fasta_parser.h"
#include "input/gzip_source.h"

namespace vesk {

namespace {

void read_pass(byte_source& in, fasta_parser& parser, parse_mode mode, fasta_data* out, int counts[4],
               int trinuc[64]) {
  parser.begin_pass(mode, out);
  for (std::span<const std::uint8_t> block = in.next_block(); !block.empty(); block = in.next_block())
    parser.consume(block);
  parser.end_pass(counts, trinuc);
}

// Reads `in` from its start: its kind decides the way, from its first block.
void read_source(byte_source& in, bool two_passes, const std::string& file_name, fasta_data& out, int counts[4],
                 int trinuc[64]) {
  content_kind kind = sniff_content(in.next_block());
  // Sniffing must not use up the block: the parser or the gzip layer needs the input from its
  // first byte. An empty input is taken for text and ends in the parser's empty-file error.
  in.unread_block();
  fasta_parser parser(file_name);
  if (kind == content_kind::gzip) {
    gzip_source text(in, file_name);
    kind = sniff_content(text.next_block());
    text.unread_block();
    if (kind != content_kind::text) throw input_error(unreadable_content_message(kind, file_name, true));
    read_pass(text, parser, parse_mode::one_pass, &out, counts, trinuc);
    return;
  }
  if (kind != content_kind::text) throw input_error(unreadable_content_message(kind, file_name, false));
  if (!two_passes) {
    read_pass(in, parser, parse_mode::one_pass, &out, counts, trinuc);
    return;
  }
  // Both passes need the same parser, which carries the totals from one to the other; the check
  // pass leaves counts and trinuc untouched.
  read_pass(in, parser, parse_mode::check, nullptr, counts, trinuc);
  in.rewind();
  read_pass(in, parser, parse_mode::store, &out, counts, trinuc);
}

}  // namespace

void read_fasta_file(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64]) {
  file_source in(file_name);
  read_source(in, in.rewindable(), file_name, out, counts, trinuc);
  // Must come after the reading, because begin_pass replaces the whole of out.
  out.identity = identity_of_descriptor(in.descriptor());
}

void read_fasta_memory(std::span<const std::uint8_t> bytes, const std::string& file_name, fasta_data& out,
                       int counts[4], int trinuc[64], memory_reading how) {
  memory_source in(bytes);
  read_source(in, how == memory_reading::as_file, file_name, out, counts, trinuc);
}

void CreateData(const std::string& file_name, fasta_data& out, int counts[4], int trinuc[64]) {
  try {
    read_fasta_file(file_name, out, counts, trinuc);
  } catch (const input_error& e) {
    fail(e.what());
  }
}

void read_fasta_image(const std::string& file_name, std::string_view image, fasta_data& out, int counts[4],
                      int trinuc[64]) {
  try {
    read_fasta_memory({reinterpret_cast<const std::uint8_t*>(image.data()), image.size()}, file_name, out, counts,
                      trinuc);
  } catch (const input_error& e) {
    fail(e.what());
  }
}

}  // namespace vesk

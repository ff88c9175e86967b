/*
 * Recognises a file by the bytes at its start and words the error for the kinds that cannot be
 * read. sniff_content compares fixed signatures first, then steps over a byte-order mark and blank
 * space to look at the first line of text. Whatever matches nothing counts as text, which leaves
 * the FASTA parser to judge it. unreadable_content_message turns the other kinds into one message
 * that says how to convert the file. Nothing here reads input or keeps state.
 */
#include "input/content_kind.h"

#include <cstring>

#include "core/messages.h"

namespace vesk {

namespace {

// The length is passed in because a signature may contain a zero byte, where strlen would stop;
// the size test comes first so that a short file is not read past its end.
bool starts_with(std::span<const std::uint8_t> bytes, const char* magic, std::size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

struct compression_name {
  content_kind kind;
  const char* name;
  const char* tool;
};

// gzip is listed for data compressed with gzip twice: a single outer layer is unpacked by the
// reader instead.
constexpr compression_name compressions[] = {{content_kind::gzip, "gzip", "gzip"},
                                             {content_kind::xz, "xz", "xz"},
                                             {content_kind::bzip2, "bzip2", "bzip2"},
                                             {content_kind::zstd, "zstd", "zstd"}};

}  // namespace

std::span<const std::uint8_t> without_bom(std::span<const std::uint8_t> start) {
  if (start.size() >= 3 && std::memcmp(start.data(), utf8_bom, 3) == 0) return start.subspan(3);
  return start;
}

content_kind sniff_content(std::span<const std::uint8_t> start) {
  if (starts_with(start, "\x1f\x8b", 2)) return content_kind::gzip;
  // The literal is split because the hex escape would otherwise take the 7 as a further digit.
  if (starts_with(start, "\xfd" "7zXZ\0", 6)) return content_kind::xz;
  // A fourth byte from '1' to '9' is required, so a text beginning with BZhA stays text.
  if (starts_with(start, "BZh", 3) && start.size() >= 4 && start[3] >= '1' && start[3] <= '9')
    return content_kind::bzip2;
  if (starts_with(start, "\x28\xb5\x2f\xfd", 4)) return content_kind::zstd;
  if (starts_with(start, "BAM\1", 4)) return content_kind::bam;
  // The text formats are told by their first line, after any byte-order mark or empty lines.
  std::span<const std::uint8_t> text = without_bom(start);
  std::size_t skip = 0;
  while (skip < text.size() && (text[skip] == '\n' || text[skip] == '\r' || text[skip] == ' ' || text[skip] == '\t'))
    ++skip;
  text = text.subspan(skip);
  if (!text.empty() && text[0] == '@') return content_kind::fastq;
  // LOCUS must be a whole word: "LOCUS AB" is GenBank, "LOCUS1" is text.
  if (starts_with(text, "LOCUS", 5) && (text.size() == 5 || text[5] == ' ' || text[5] == '\t'))
    return content_kind::genbank;
  return content_kind::text;
}

std::string unreadable_content_message(content_kind kind, const std::string& file_name, bool in_gzip) {
  const char* name = file_name.c_str();
  // Each suggestion ends in a pipe into vesk, which reads standard input as "-".
  const std::string unzip = in_gzip ? "gzip -dc \"" + file_name + "\" | " : std::string();
  std::string text;
  for (const compression_name& c : compressions) {
    if (c.kind != kind) continue;
    if (in_gzip)
      append_format(text,
                    "* Error : file \"%s\" is compressed twice, with gzip and then with %s; vesk reads FASTA, "
                    "plain or gzip-compressed: decompress it first, for example: %s%s -dc | vesk - ...\n",
                    name, c.name, unzip.c_str(), c.tool);
    else
      append_format(text,
                    "* Error : file \"%s\" is compressed with %s; vesk reads FASTA, plain or gzip-compressed: "
                    "decompress it first, for example: %s -dc \"%s\" | vesk - ...\n",
                    name, c.name, c.tool, name);
    return text;
  }
  const char* packed = in_gzip ? "gzip-compressed " : "";
  switch (kind) {
    case content_kind::fastq:
      if (in_gzip)
        append_format(text,
                      "* Error : file \"%s\" is %sFASTQ (its first line starts with '@'); vesk reads FASTA: convert "
                      "it first, for example: %ssed -n '1~4s/^@/>/p;2~4p' | vesk - ...\n",
                      name, packed, unzip.c_str());
      else
        append_format(text,
                      "* Error : file \"%s\" is FASTQ (its first line starts with '@'); vesk reads FASTA: convert "
                      "it first, for example: sed -n '1~4s/^@/>/p;2~4p' \"%s\" | vesk - ...\n",
                      name, name);
      break;
    case content_kind::genbank:
      append_format(text,
                    "* Error : file \"%s\" is a %sGenBank flat file (its first line starts with LOCUS); vesk reads "
                    "FASTA: convert it first, for example with Biopython's SeqIO.convert or EMBOSS seqret\n",
                    name, packed);
      break;
    // BAM data is itself packed in gzip-compatible blocks, so it is met inside the gzip layer too;
    // samtools unpacks it by itself and is given the file, with no gzip in front.
    case content_kind::bam:
      append_format(text,
                    "* Error : file \"%s\" is a BAM file; vesk reads FASTA: convert it first, for example: "
                    "samtools fasta \"%s\" | vesk - ...\n",
                    name, name);
      break;
    default:
      append_format(text, "* Error : file \"%s\" is not FASTA\n", name);
      break;
  }
  return text;
}

}  // namespace vesk

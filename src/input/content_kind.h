// What a file holds, from its first bytes: text for the FASTA reader, gzip for the gzip
// layer, or a compression or sequence format that vesk does not read, which earns one clear
// error instead of a warning for every byte value it contains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vesk {

enum class content_kind : std::uint8_t { text, gzip, xz, bzip2, zstd, fastq, genbank, bam };

// The UTF-8 byte-order mark that some editors write at the start of a text file.
inline constexpr std::uint8_t utf8_bom[3] = {0xEF, 0xBB, 0xBF};

// The bytes of `start` after a leading byte-order mark.
std::span<const std::uint8_t> without_bom(std::span<const std::uint8_t> start);

// The kind of the data beginning with `start` (the first block of a file: all of the file
// when it is shorter).
content_kind sniff_content(std::span<const std::uint8_t> start);

// The error line for a kind that vesk does not read (not text, and not gzip at the outer
// level), naming what was found and what to do. `in_gzip`: found inside gzip data.
std::string unreadable_content_message(content_kind kind, const std::string& file_name, bool in_gzip);

}  // namespace vesk

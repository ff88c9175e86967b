// gzip data made in the test, through zlib: one member as gzip(1) writes it, or members in
// the layout of bgzip (BGZF: an extra field "BC" holding the member's size, members of at
// most 64 KiB of text, and the empty member that ends such a file). Tests that include this
// link ZLIB::ZLIB.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk_test {

// Raw deflate data (no wrapper) of `text`.
inline std::string deflate_raw(std::string_view text, int level = 6) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline void put_le32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline std::uint32_t crc_of(std::string_view text) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// One gzip member, header without a name or a time, as `gzip -n` writes it.
inline std::string gzip_member(std::string_view text, int level = 6) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out += deflate_raw(text, level);
  put_le32(out, crc_of(text));
  put_le32(out, static_cast<std::uint32_t>(text.size()));
  return out;
}

// One BGZF member: FEXTRA set, subfield BC of two bytes holding the member's size minus one.
inline std::string bgzf_member(std::string_view text) {
  const std::string data = deflate_raw(text);
  const std::size_t size = 18 + data.size() + 8;
  if (size > 65536) throw std::runtime_error("a BGZF member holds at most 64 KiB");
  std::string out("\x1f\x8b\x08\x04\x00\x00\x00\x00\x00\xff\x06\x00" "BC\x02\x00", 16);
  out += static_cast<char>((size - 1) & 0xff);
  out += static_cast<char>((size - 1) >> 8);
  out += data;
  put_le32(out, crc_of(text));
  put_le32(out, static_cast<std::uint32_t>(text.size()));
  return out;
}

// `text` cut into BGZF members of `piece` bytes, then the empty member that ends the file.
inline std::string bgzf_file(std::string_view text, std::size_t piece = 65280) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += piece) out += bgzf_member(text.substr(at, piece));
  out += bgzf_member("");
  return out;
}

}  // namespace vesk_test

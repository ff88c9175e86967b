// gzip decompression as a byte source over the compressed bytes, through zlib's streaming
// inflate: a pipe is decompressed as it arrives and nothing but two blocks and zlib's window
// is held besides the letters. Concatenated members (bgzip and `cat a.gz b.gz`) are read one
// after the other; zero bytes after the last member (tape padding) are ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "input/byte_source.h"

namespace vesk {

class gzip_source final : public byte_source {
 public:
  // Starts at the current position of `compressed`, which must show a gzip header there.
  // `name` names the file in messages.
  gzip_source(byte_source& compressed, const std::string& name);
  ~gzip_source() override;
  gzip_source(const gzip_source&) = delete;
  gzip_source& operator=(const gzip_source&) = delete;

  std::span<const std::uint8_t> next_block() override;
  void unread_block() override { unread_ = true; }
  bool rewindable() const override { return false; }
  void rewind() override;

  static constexpr std::size_t block_bytes = std::size_t{1} << 20;

 private:
  struct stream;

  // False at the end of the compressed input.
  bool fetch_input();
  // At the end of a member: true when another member follows, false at the end of the data.
  bool next_member();

  byte_source& compressed_;
  const std::string& name_;
  std::unique_ptr<stream> z_;
  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t filled_ = 0;
  bool finished_ = false;
  bool unread_ = false;
};

}  // namespace vesk

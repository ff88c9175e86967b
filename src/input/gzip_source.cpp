#include "input/gzip_source.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>

#include "core/messages.h"

namespace vesk {

namespace {

// 15 bits of window, plus 16: a gzip wrapper, whose CRC-32 and length zlib checks at the end
// of every member.
constexpr int gzip_window_bits = 15 + 16;

}  // namespace

struct gzip_source::stream {
  z_stream z{};
  // What is left of the current compressed block beyond what zlib holds: avail_in is 32 bits
  // wide, and a block of memory may be larger.
  std::span<const std::uint8_t> pending;
  bool zero_padding = false;

  void feed() {
    const std::size_t piece = std::min<std::size_t>(pending.size(), UINT_MAX);
    // zlib takes a non-const pointer for historical reasons and never writes through it.
    z.next_in = const_cast<Bytef*>(pending.data());
    z.avail_in = static_cast<uInt>(piece);
    pending = pending.subspan(piece);
  }
};

namespace {

[[noreturn]] void throw_message(const char* format, const std::string& name, const char* detail = "") {
  std::string text;
  append_format(text, format, name.c_str(), detail);
  throw input_error(text);
}

}  // namespace

gzip_source::gzip_source(byte_source& compressed, const std::string& name)
    : compressed_(compressed), name_(name), z_(new (std::nothrow) stream) {
  if (!z_) throw_allocation_error("gzip stream");
  out_.reset(new (std::nothrow) std::uint8_t[block_bytes]);
  if (!out_ || inflateInit2(&z_->z, gzip_window_bits) != Z_OK) {
    z_.reset();
    throw_allocation_error("gzip stream");
  }
}

gzip_source::~gzip_source() {
  if (z_) inflateEnd(&z_->z);
}

bool gzip_source::fetch_input() {
  if (z_->pending.empty()) {
    z_->pending = compressed_.next_block();
    if (z_->pending.empty()) return false;
  }
  z_->feed();
  return true;
}

bool gzip_source::next_member() {
  z_stream& z = z_->z;
  for (;;) {
    while (z.avail_in > 0 && *z.next_in == 0) {
      ++z.next_in;
      --z.avail_in;
      z_->zero_padding = true;
    }
    if (z.avail_in > 0) break;
    if (!fetch_input()) return false;
  }
  // Padding ends a file: data after it is neither a member nor more padding.
  if (z_->zero_padding || z.next_in[0] != 0x1f || (z.avail_in >= 2 && z.next_in[1] != 0x8b))
    throw_message("* Error : file \"%s\" : the bytes after its gzip data are not gzip data\n", name_);
  inflateReset(&z);
  return true;
}

std::span<const std::uint8_t> gzip_source::next_block() {
  if (unread_) {
    unread_ = false;
    return {out_.get(), filled_};
  }
  z_stream& z = z_->z;
  filled_ = 0;
  while (!finished_ && filled_ < block_bytes) {
    if (z.avail_in == 0 && !fetch_input())
      throw_message("* Error : file \"%s\" is truncated: its gzip data ends inside a member\n", name_);
    z.next_out = out_.get() + filled_;
    z.avail_out = static_cast<uInt>(block_bytes - filled_);
    const int status = inflate(&z, Z_NO_FLUSH);
    filled_ = block_bytes - z.avail_out;
    if (status == Z_STREAM_END) {
      if (!next_member()) finished_ = true;
    } else if (status == Z_MEM_ERROR) {
      throw_allocation_error("gzip stream");
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      throw_message("* Error : file \"%s\" : its gzip data is corrupt (%s)\n", name_, z.msg ? z.msg : "zlib error");
    }
  }
  return {out_.get(), filled_};
}

void gzip_source::rewind() {
  throw_message("* Error : unable to rewind \"%s\": gzip data is read once\n", name_);
}

}  // namespace vesk

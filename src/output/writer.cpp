#include "output/writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace vesk {

void output_writer::fail() {
  if (!failed_) error_ = errno;
  failed_ = true;
}

void output_writer::hand_to_stream(const char* text, std::size_t length) {
  if (length == 0) return;
  if (std::fwrite(text, 1, length, stream_) != length) fail();
}

bool output_writer::flush() {
  hand_to_stream(buffer_, used_);
  used_ = 0;
  return !failed_;
}

void output_writer::text(const char* text, std::size_t length) {
  if (used_ + length > buffer_bytes) {
    flush();
    if (length > buffer_bytes) {
      hand_to_stream(text, length);
      return;
    }
  }
  std::memcpy(buffer_ + used_, text, length);
  used_ += length;
}

void output_writer::format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  std::size_t room = buffer_bytes - used_;
  int length = std::vsnprintf(buffer_ + used_, room, format, args);
  va_end(args);
  if (length >= 0 && static_cast<std::size_t>(length) >= room) {
    // Did not fit: the cut text is dropped and the line written again into an empty buffer,
    // or straight to the stream when it is longer than the buffer (a very long chunk name).
    flush();
    if (static_cast<std::size_t>(length) < buffer_bytes)
      length = std::vsnprintf(buffer_, buffer_bytes, format, again);
    else if (std::vfprintf(stream_, format, again) < 0)
      fail();
    if (static_cast<std::size_t>(length) >= buffer_bytes) length = 0;
  }
  va_end(again);
  if (length < 0)
    fail();
  else
    used_ += static_cast<std::size_t>(length);
}

bool output_writer::finish() {
  flush();
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail();
  if (std::fclose(stream_) != 0) fail();
  return !failed_;
}

}  // namespace vesk

#include "input/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "core/messages.h"

namespace vesk {

namespace {

[[noreturn]] void throw_formatted(const char* format, const char* name, int error) {
  std::string text;
  append_format(text, format, name, error);
  throw input_error(text);
}

}  // namespace

void throw_allocation_error(const char* variable) {
  throw input_error(allocation_failure_text(variable, "CreateData()"));
}

file_source::file_source(const std::string& name) : name_(name) {
  if (name_ == "-") {
    fd_ = STDIN_FILENO;
    owned_ = false;
  } else {
    do {
      fd_ = ::open(name_.c_str(), O_RDONLY);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw_formatted("* Error : unable to open \"%s\": errno = %d \n", name_.c_str(), errno);
  }
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    // Standard input redirected from a file may stand anywhere in it; a second pass starts
    // where the first did.
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    regular_ = here >= 0;
    start_offset_ = here;
  }
  buffer_.reset(new (std::nothrow) std::uint8_t[block_bytes]);
  if (!buffer_) {
    if (owned_) ::close(fd_);
    throw_allocation_error("buffer");
  }
}

file_source::~file_source() {
  if (owned_) ::close(fd_);
}

std::span<const std::uint8_t> file_source::next_block() {
  if (unread_) {
    unread_ = false;
    return {buffer_.get(), filled_};
  }
  filled_ = 0;
  // A pipe hands over what its writer has written so far; reading on until the block is
  // full keeps blocks large and makes the first one show the file's first bytes whole.
  while (!at_end_ && filled_ < block_bytes) {
    const ssize_t n = ::read(fd_, buffer_.get() + filled_, block_bytes - filled_);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A failed read must not pass for the end of the file, or the sequence would be cut short.
      throw_formatted("* Error : unable to read \"%s\": errno = %d \n", name_.c_str(), errno);
    }
    if (n == 0) at_end_ = true;
    filled_ += static_cast<std::size_t>(n);
  }
  return {buffer_.get(), filled_};
}

void file_source::rewind() {
  if (!regular_ || ::lseek(fd_, static_cast<off_t>(start_offset_), SEEK_SET) != start_offset_)
    throw_formatted("* Error : unable to rewind \"%s\": errno = %d \n", name_.c_str(), errno);
  at_end_ = false;
  unread_ = false;
  filled_ = 0;
}

std::span<const std::uint8_t> memory_source::next_block() {
  if (unread_) {
    unread_ = false;
    return last_;
  }
  last_ = delivered_ ? std::span<const std::uint8_t>{} : bytes_;
  delivered_ = true;
  return last_;
}

}  // namespace vesk

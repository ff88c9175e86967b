// Where the reader's bytes come from: a file or standard input read in large blocks, or a
// buffer in memory. The gzip layer (input/gzip_source.h) is a source over another source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace vesk {

// A file that cannot be read as the reader expects. what() is the whole message as the user
// sees it, "* Error : ...\n" or "* Allocation Error :...\n". Every failure of the reader
// throws it and nothing else ends the reading, so a caller decides what follows: the program
// prints the message and ends with status 1, a test or a fuzzer looks at it.
class input_error : public std::runtime_error {
 public:
  explicit input_error(const std::string& message) : std::runtime_error(message) {}
};

[[noreturn]] void throw_allocation_error(const char* variable);

// A stream of blocks. Every block but the last is full (a source reads until its buffer is
// full), so the first block shows at least the first bytes a file kind is recognised by.
class byte_source {
 public:
  virtual ~byte_source() = default;
  // The next bytes, empty at the end of the input; valid until the next call.
  virtual std::span<const std::uint8_t> next_block() = 0;
  // The next call of next_block returns the last block again.
  virtual void unread_block() = 0;
  // Whether the input can be read again from its start.
  virtual bool rewindable() const = 0;
  virtual void rewind() = 0;
};

// A file, or standard input when the name is "-". Standard input is borrowed: it is neither
// closed nor rewound to offset 0, but to where the process found it.
class file_source final : public byte_source {
 public:
  explicit file_source(const std::string& name);
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;

  std::span<const std::uint8_t> next_block() override;
  void unread_block() override { unread_ = true; }
  // A regular file; pipes, terminals and process substitutions can be read only once.
  bool rewindable() const override { return regular_; }
  void rewind() override;
  int descriptor() const { return fd_; }

  static constexpr std::size_t block_bytes = std::size_t{1} << 20;

 private:
  const std::string& name_;
  int fd_ = -1;
  bool owned_ = true;
  bool regular_ = false;
  long long start_offset_ = 0;
  bool at_end_ = false;
  bool unread_ = false;
  std::size_t filled_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

// Bytes the caller keeps alive, delivered as one block.
class memory_source final : public byte_source {
 public:
  explicit memory_source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::span<const std::uint8_t> next_block() override;
  void unread_block() override { unread_ = true; }
  bool rewindable() const override { return true; }
  void rewind() override {
    delivered_ = false;
    unread_ = false;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::span<const std::uint8_t> last_;
  bool delivered_ = false;
  bool unread_ = false;
};

}  // namespace vesk

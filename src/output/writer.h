// The checked writer of the alignment output: whole lines are formatted straight into one
// buffer, which the stream receives in large writes when it fills and when the formats are
// done. A failed write is remembered, so that the run can end with a non-zero status after
// its reports.
#pragma once

#include <cstddef>
#include <cstdio>

namespace vesk {

class output_writer {
 public:
  // Writes to `stream` (-o's file or standard output), which finish() closes.
  explicit output_writer(std::FILE* stream) : stream_(stream) {}
  output_writer(const output_writer&) = delete;
  output_writer& operator=(const output_writer&) = delete;

  void text(const char* text, std::size_t length);
  void format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Hands the buffer to the stream (stdio buffering still applies); false once a write failed.
  bool flush();
  // Flushes the buffer and the stream and closes the stream; false when any write failed.
  bool finish();
  // The system's error number of the first failed write; 0 when none failed or none was given.
  int error_number() const { return error_; }

 private:
  void hand_to_stream(const char* text, std::size_t length);
  void fail();

  static constexpr std::size_t buffer_bytes = 1 << 16;
  std::FILE* stream_;
  std::size_t used_ = 0;
  bool failed_ = false;
  int error_ = 0;
  char buffer_[buffer_bytes];
};

}  // namespace vesk

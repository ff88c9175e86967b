// Temporary FASTA files for the reader tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vesk_test {

// A file holding `content` byte for byte, removed when the object goes.
class temp_file {
 public:
  explicit temp_file(std::string_view content) {
    static std::atomic<int> serial{0};
    path_ = ::testing::TempDir() + "vesk_input_" + std::to_string(::getpid()) + "_" +
            std::to_string(serial++) + ".fa";
    std::ofstream out(path_, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path_;
  }
  ~temp_file() { std::remove(path_.c_str()); }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every occurrence of `placeholder` in `text` replaced by `value`.
inline std::string replace_all(std::string text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace vesk_test

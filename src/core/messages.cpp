/*
 * Formats messages into strings and writes them to standard error through write_all. The variadic
 * functions each open their own va_list and hand it to append_vformat. Errors leave in two ways:
 * fail and failf throw run_failure, which unwinds the stack to a handler, while fatal and what is
 * built on it write their text and end the process with status 1.
 */
#include "core/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <unistd.h>

namespace vesk {

namespace {

// Standard error is unbuffered; one write(2) per message keeps the lines of the two workers
// and their inner threads whole.
void write_all(const char* data, std::size_t size) {
  // Text still buffered by stdio goes out first, so it keeps its place ahead of this message.
  std::fflush(stderr);
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) return;
    // write may take only part of the text, so the loop continues from where it stopped.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void append_vformat(std::string& out, const char* format, va_list args) {
  // Measuring the length uses up a va_list, so it runs on a copy and leaves args for the real
  // pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return;
  std::size_t old_size = out.size();
  // The extra byte is for the terminating null and is cut off afterwards: 5 characters added to 10
  // resize to 16, then to 15.
  out.resize(old_size + static_cast<std::size_t>(n) + 1);
  std::vsnprintf(out.data() + old_size, static_cast<std::size_t>(n) + 1, format, args);
  out.resize(old_size + static_cast<std::size_t>(n));
}

}  // namespace

void append_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
}

void write_error_text(const char* text) { write_all(text, std::char_traits<char>::length(text)); }

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  append_vformat(text, format, args);
  va_end(args);
  write_all(text.data(), text.size());
}

void warning(const char* text) {
  std::string line = "* Warning : \"";
  line += text;
  line += "\" \n";
  write_all(line.data(), line.size());
}

void fail(std::string message) { throw run_failure{std::move(message)}; }

void failf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  append_vformat(text, format, args);
  va_end(args);
  fail(std::move(text));
}

void fatal(const char* text) {
  write_error_text(text);
  // Other threads may still be running: end without running static destructors under them.
  std::fflush(nullptr);
  std::_Exit(1);
}

void fatalf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text;
  append_vformat(text, format, args);
  va_end(args);
  fatal(text.c_str());
}

std::string allocation_failure_text(const char* variable, const char* function) {
  std::string text;
  append_format(text, "* Allocation Error :\"%s\", function \"%s\"\n", variable, function);
  return text;
}

void allocation_failure(const char* variable, const char* function) {
  fatal(allocation_failure_text(variable, function).c_str());
}

void thread_creation_failure() { fatal("ERROR :  cant create thread\nplease use mono-threaded vesk\n"); }

}  // namespace vesk

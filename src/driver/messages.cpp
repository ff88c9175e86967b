#include "driver/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vesk {

namespace {

// Standard error is unbuffered; one write(2) per message keeps the lines of the two workers
// and their inner threads whole.
void write_all(const char* data, std::size_t size) {
  std::fflush(stderr);
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

}  // namespace

void write_error_text(const char* text) { write_all(text, std::char_traits<char>::length(text)); }

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write_all(text.data(), text.size());
}

void warning(const char* text) {
  std::string line = "* Warning : \"";
  line += text;
  line += "\" \n";
  write_all(line.data(), line.size());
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
  std::string text = vformat(format, args);
  va_end(args);
  fatal(text.c_str());
}

void allocation_failure(const char* variable, const char* function) {
  fatalf("* Allocation Error :\"%s\", function \"%s\"\n", variable, function);
}

void thread_creation_failure() { fatal("ERROR :  cant create thread\nplease use mono-threaded vesk\n"); }

}  // namespace vesk

// One helper per message kind, so that each form lives in one place. Every message is
// built whole and written with a single call, so lines of different threads never mix.
#pragma once

#include <string>

namespace vesk {

// printf-style text appended to `out`: messages and reports are assembled whole this way and
// then written in one call.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "* Warning : \"<text>\" \n" on standard error; the run goes on.
void warning(const char* text);

// Writes the whole text to standard error as it is, in one call.
void write_error_text(const char* text);

// printf-style text to standard error, built whole and written in one call.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failure that ends the run before its search, where the input or the options make it
// impossible: a file that cannot be read, statistics that cannot be computed, a command-line
// error. It carries the whole message, as it is written on standard error. Raised on the main
// thread only; the driver writes the message and ends the process with status 1, and an
// in-process run returns it. Not a std::exception, so that no handler meant for allocation
// failures takes it.
struct run_failure {
  std::string message;
};
[[noreturn]] void fail(std::string message);
[[noreturn]] void failf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A fatal error: the text as it is, then the process ends with status 1. For what can happen
// on any thread, while workers run (allocation failures, internal limits).
[[noreturn]] void fatal(const char* text);
[[noreturn]] void fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "* Allocation Error :\"<variable>\", function \"<function>\"\n", then status 1.
// `function` is the text between the quotes, e.g. "CreateData()" or "\"new_avl_node\"()".
[[noreturn]] void allocation_failure(const char* variable, const char* function);
// The text of that message, for a caller that reports it later.
std::string allocation_failure_text(const char* variable, const char* function);

// "ERROR :  cant create thread\n" and "please use mono-threaded vesk\n", then status 1.
[[noreturn]] void thread_creation_failure();

}  // namespace vesk

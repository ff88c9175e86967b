// Runs build/vesk as a user would and captures what the user sees.
#pragma once

#include <string>
#include <vector>

namespace vesk_test {

struct run_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + signal when killed by a signal
};

// Runs the binary with `args` (no shell), in `directory` when it is not empty.
run_result run_vesk(const std::vector<std::string>& args, const std::string& directory = "");

// The same under a limit on the process's address space (ulimit -v, in kibibytes), so that a
// run that needs more memory fails as it would on a smaller machine.
run_result run_vesk_with_memory_limit(const std::vector<std::string>& args, long long kibibytes);

// Standard error without the lines that depend on timing (processor and wall-clock times).
std::string without_time_lines(const std::string& err);

std::string read_file(const std::string& path);
// Path of a fixture in tests/data, or of an example file.
std::string data_path(const std::string& name);
std::string example_path(const std::string& name);

}  // namespace vesk_test

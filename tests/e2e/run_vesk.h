// Runs build/vesk as a user would and captures what the user sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk_test {

struct run_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + signal when killed by a signal
};

// Runs the binary with `args` (no shell), in `directory` when it is not empty.
run_result run_vesk(const std::vector<std::string>& args, const std::string& directory = "");

// The same with standard input read from the file `input` (a regular file, or a named pipe).
run_result run_vesk_with_input(const std::vector<std::string>& args, const std::string& input);

// Runs `script` with /bin/bash -c, the binary's path in the variable VESK: what a user types
// in a shell, with pipes and process substitution.
run_result run_shell(const std::string& script);

// The same with standard error on a terminal of `columns` columns (a pseudo-terminal in raw
// mode, so that its bytes are those written), as when a person watches the run.
run_result run_vesk_on_terminal(const std::vector<std::string>& args, int columns = 80);

// The same under a limit on the process's address space (ulimit -v, in kibibytes), so that a
// run that needs more memory fails as it would on a smaller machine.
run_result run_vesk_with_memory_limit(const std::vector<std::string>& args, long long kibibytes);

// Standard error without the lines that depend on timing (processor and wall-clock times).
std::string without_time_lines(const std::string& err);

// Standard error without the time lines and without the progress dots, with each run of -O
// warnings sorted: the two strands' workers write dots and warnings in an order of their own,
// and what remains is the same from run to run.
std::string normalised_err(const std::string& err);

std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view content);

// A new empty folder for the files of one test, removed with its contents when the object goes.
class scratch_folder {
 public:
  scratch_folder();
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
// Path of a fixture in tests/data, or of an example file.
std::string data_path(const std::string& name);
std::string example_path(const std::string& name);

}  // namespace vesk_test

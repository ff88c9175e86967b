// The command line: vesk [options] file1 [file2].
#pragma once

#include <functional>
#include <string>

#include "core/params.h"

namespace vesk {

// How the command line tests the files it names, at the point where it meets them: the
// process asks the file system; an in-process caller (a test, a fuzzer) answers from its own
// set of names, so that reading a command line touches no file.
struct file_checks {
  std::function<bool(const std::string& name)> can_read;    // an input file: "Can't open file"
  std::function<bool(const std::string& name)> can_create;  // the -o file: "Can't create file"
};

// Opens an input for reading and closes it again. An output passes when it exists as a
// writable file that is not a folder, or when its folder exists and takes new files; it is
// neither created nor emptied here (the run opens it when it writes).
extern const file_checks system_file_checks;

// What reading the command line asks of the driver.
struct command_line_outcome {
  enum class next { run, help, version, refuse };
  next action = next::run;
  // What goes to standard error: the usage text (help), the version line, or the error
  // message followed by the usage text (refuse). Empty for a run.
  std::string text;
};

// Reads every argument into the parameter record (the -o name into gp_output_file) and the
// file arguments into gp_file and gv_nb_files. Never ends the process: help, version and the
// first error are returned, with their text; nothing after the first error is read. A run
// with no file name is refused with the "No file found" error.
command_line_outcome parse_command_line(int argc, const char* const* argv, parameter_record& p, run_state_record& v,
                                        const file_checks& files = system_file_checks);

// The error message of a command line, then the usage text with the values of `p`:
// "** ERROR:\n  " + a + b + c + "\n" + usage. The driver's own checks of the options against
// the input (-S, seeds too long for the first file) raise it as a run_failure.
std::string command_line_error_text(const parameter_record& p, const char* a, const char* b, const char* c);
[[noreturn]] void command_line_error(const parameter_record& p, const char* a, const char* b, const char* c);

// The usage text, with the current values of the parameter record.
std::string usage_text(const parameter_record& p);

// The arguments being read and the records they fill: what every option reader receives.
struct command_line {
  int argc;
  const char* const* argv;
  parameter_record& p;
  run_state_record& v;
  const file_checks& files;
};

// The argument readers. On entry `position` indexes the option in argv; on return it indexes
// the argument after the option's value. Ranges are inclusive. A value is a number and nothing
// else (leading blanks aside): no number, characters after it, overflow or a value outside the
// range is a command-line error naming the option as typed, raised as a run_failure.

// One integer, decimal.
void read_integer_argument(command_line& cl, int& position, int& destination, long min, long max);

// One real; overflow and underflow are failures.
void read_real_argument(command_line& cl, int& position, double& destination, double min, double max);

// "<int>,<int>", each value with its own range.
void read_integer_pair_argument(command_line& cl, int& position, int& first, long first_min, long first_max,
                                int& second, long second_min, long second_max);

// Comma-separated integers, at most 16, each within [min, max]; returns how many were read.
int read_integer_list_argument(command_line& cl, int& position, int values[16], long min, long max);

}  // namespace vesk

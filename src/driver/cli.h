// The command line: vesk [options] file1 [file2].
#pragma once

#include <string>

#include "core/params.h"

namespace vesk {

// Reads every argument into the parameter record; the file arguments and -o's stream go to
// gv_nb_files and gv_output of the run-state record. May end the process (usage, version,
// errors). Ends with the "No file found" error when no file name was given.
void read_command_line(int argc, char** argv, parameter_record& p, run_state_record& v);

// "** ERROR:\n  " + a + b + c + "\n", then the usage text with the values of `p`; status 1.
[[noreturn]] void command_line_error(const parameter_record& p, const char* a, const char* b, const char* c);

// The usage text on standard error, with the current values of the parameter record.
void print_usage(const parameter_record& p);
// The same text, for callers that write it together with something else.
std::string usage_text(const parameter_record& p);

// The arguments being read and the records they fill: what every option reader receives.
struct command_line {
  int argc;
  char** argv;
  parameter_record& p;
  run_state_record& v;
};

// The argument readers. On entry `position` indexes the option in argv; on return it indexes
// the argument after the option's value. Ranges are inclusive. Any failure is a command-line
// error naming the option as typed, and does not return.

// One integer: the whole value read as a decimal long; trailing characters are ignored.
void read_integer_argument(command_line& cl, int& position, int& destination, long min, long max);

// One real: text without a number reads as 0; overflow and underflow are failures.
void read_real_argument(command_line& cl, int& position, double& destination, double min, double max);

// "<int>,<int>", each value with its own range.
void read_integer_pair_argument(command_line& cl, int& position, int& first, long first_min, long first_max,
                                int& second, long second_min, long second_max);

// Comma-separated integers, at most 16, each within [min, max]; returns how many were read.
int read_integer_list_argument(command_line& cl, int& position, int values[16], long min, long max);

}  // namespace vesk

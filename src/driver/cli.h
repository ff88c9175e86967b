// The command line: vesk [options] file1 [file2].
#pragma once

namespace vesk {

// Reads every argument into the parameter record; may end the process (usage, version,
// errors). Ends with the "No file found" error when no file name was given.
void read_command_line(int argc, char** argv);

// "** ERROR:\n  " + a + b + c + "\n", then the usage text; status 1.
[[noreturn]] void command_line_error(const char* a, const char* b, const char* c);

// The usage text on standard error, with the current values of the parameter record.
void print_usage();

}  // namespace vesk

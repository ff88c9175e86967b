// The main driver: the whole run sequence from start-up to the closing reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// Runs the process and ends it, with status 0 for a normal end, -h and -v, and 1 for any
// failure. The process-ending choices of every stage meet here.
[[noreturn]] void run_vesk(int argc, char** argv);

// A file image held in memory, under the name the command line gives it.
struct memory_file {
  std::string name;
  std::string_view image;
};

// What one run in memory gives.
struct memory_run {
  int status = 0;       // the exit status the process would end with
  std::string output;   // the alignments, as the process writes them (whatever -o names)
  // What the process writes on standard error in place of a run: the usage (-h), the version
  // (-v) or the message of a failure (command line, input, statistics). Empty after a run.
  std::string message;
};

// The whole run of the process, for the arguments `args` (without the program name), on the
// files of `files` instead of the file system, in this process: the command line names the
// images, -o is accepted and the alignments go into the result. Progress, warnings and the
// reports still go to standard error. Uses the process's records, resetting them before and
// after, so runs must not overlap.
memory_run run_in_memory(const std::vector<std::string>& args, const std::vector<memory_file>& files);

}  // namespace vesk

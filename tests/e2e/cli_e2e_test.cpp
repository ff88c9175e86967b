// The command line as a user meets it: the binary's standard error, standard output and exit
// status for help, version and a representative set of errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::data_path;
using vesk_test::read_file;
using vesk_test::run_vesk;

// The expected usage comes from a stored file and not from the program's own code, so a changed
// option text or default value shows up as a difference here.
std::string usage() { return read_file(data_path("cli/usage_default.txt")); }

// A command-line error is the banner, the message indented by two blanks, and then the whole
// usage. A message that itself starts with a blank, such as the one for "-C", therefore shows
// three.
std::string error_output(const std::string& message) { return "** ERROR:\n  " + message + "\n" + usage(); }

// Builds a list for -C with the given number of values: costs(3) is "1,1,1". A count below 1 still
// gives "1".
std::string costs(int count) {
  std::string text = "1";
  for (int i = 1; i < count; ++i) text += ",1";
  return text;
}

// err is the whole of standard error, not a part to be searched for, so a stray warning or
// progress line fails the case.
struct cli_case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;
};

TEST(CommandLineEndToEnd, HelpVersionAndErrorsWriteOnlyToStandardError) {
  const std::string tiny = data_path("cli/tiny.fa");
  // Some cases depend on the order of the checks or on a limit. The third file does not exist, yet
  // the error is about the number of files, not about opening it. Sixteen "#" of two bits each
  // make 32 bits, above the 30 that can be indexed. Seventeen costs are one more than the sixteen
  // that the in-memory run test passes through the command line. A format of "1.9" must not be cut
  // down to 1.
  const cli_case cases[] = {
      {"no arguments", {}, 1, error_output("No file found ... give at least one file ...")},
      {"help", {"-h"}, 0, usage()},
      {"version", {"--version"}, 0, "version 1.14\n"},
      {"missing file", {"/nonexistent/genome.fa"}, 1, error_output("Can't open file \"/nonexistent/genome.fa\"")},
      {"third file", {tiny, tiny, "/nonexistent/c.fa"}, 1,
       error_output("Too many files : \"/nonexistent/c.fa\" is the third one ...")},
      {"output directory missing", {tiny, "-o", "/nonexistent_dir/out"}, 1,
       error_output("Can't create file \"/nonexistent_dir/out\"")},
      {"unknown option", {tiny, "--nothing"}, 1, error_output("\"--nothing\" is not a valid argument")},
      {"value missing", {tiny, "-d"}, 1, error_output("\"-d\" found without argument")},
      {"sort code ending in 9", {"-s", "79", tiny}, 1, error_output("\"-s\" is followed by integers outside the range")},
      {"seventeen costs", {"-C", costs(17), tiny}, 1, error_output(" -\"-C\" has too many arguments")},
      {"lambda of zero", {"-L", "0,0.1", tiny}, 1, error_output("\"-L\" is followed by integers outside the range")},
      {"pattern too heavy", {"-p", "################", tiny}, 1,
       error_output(" pattern \"################\" weighs 32 bits: at most 30 bits can be indexed")},
      // Values that are not numbers, or numbers with something after them, are refused: read
      // as 0 or cut short, they would silently change the run.
      {"entropy that is text", {"-e", "abc", tiny}, 1, error_output("\"-e\" is not followed by a double")},
      {"entropy empty", {"-e", "", tiny}, 1, error_output("\"-e\" is not followed by a double")},
      {"window coefficient that is text", {"-w", "abc", tiny}, 1, error_output("\"-w\" is not followed by a double")},
      {"trim that is text", {"-t", "abc", tiny}, 1, error_output("\"-t\" is not followed by a double")},
      {"e-value with letters after it", {"-E", "10abc", tiny}, 1, error_output("\"-E\" is not followed by a double")},
      {"format with a letter after it", {"-d", "2x", tiny}, 1,
       error_output("\"-d\" is not followed by an integer or by an integer outside the range")},
      {"format written as a real", {"-d", "1.9", tiny}, 1,
       error_output("\"-d\" is not followed by an integer or by an integer outside the range")},
      {"gaps with a third value", {"-G", "-16,-4,1", tiny}, 1, error_output("\"-G\" is not followed by an <int>,<int>")},
      {"lambda and K with a third value", {"-L", "0.2,0.1,9", tiny}, 1,
       error_output("\"-L\" is not followed by an <real>,<real>")},
      {"costs with a letter after one", {"-C", "5x,-4", tiny}, 1,
       error_output("\"-C\" is not followed by a list of integers")},
      {"windows in the wrong order", {"-W", "1000,10", tiny}, 1,
       error_output("\"-W\" is followed by a minimum above the maximum")},
      {"an empty seed", {"-p", "#,,#", tiny}, 1, error_output(" pattern \"#,,#\" has an empty seed")},
      {"a seed without care position", {"-p", "##-#,---", tiny}, 1,
       error_output(" pattern \"---\"  doesn't have any \"#\" or \"@\" symbol")},
  };
  for (const cli_case& c : cases) {
    SCOPED_TRACE(c.name);
    vesk_test::run_result r = run_vesk(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Standard output stays empty even for help and version, which end with status 0, so a caller
    // that pipes the alignments on does not receive usage text among them.
    EXPECT_EQ(r.out, "");
  }
}

// The driver reports a selection beyond the last chunk through the same printer; the usage
// that follows shows the -S value given.
TEST(CommandLineEndToEnd, SelectedChunkBeyondTheFileIsACommandLineError) {
  const std::string tiny = data_path("cli/tiny.fa");
  // The stored usage shows the default values, so only the -S line is changed to the value given.
  // The rest must still match the file exactly.
  std::string expected_usage = usage();
  const std::string default_line = "multi-fasta file (default 0)";
  // If the stored usage no longer holds this line, find returns npos and replace throws
  // std::out_of_range, which fails the test instead of comparing with an unchanged text.
  expected_usage.replace(expected_usage.find(default_line), default_line.size(), "multi-fasta file (default 2)");
  vesk_test::run_result r = run_vesk({"-S", "2", tiny});
  EXPECT_EQ(r.status, 1);
  // The path in the message is the one passed on the command line, so the expected text is put
  // together from the same string.
  EXPECT_EQ(r.err, "** ERROR:\n  selected fastachunk does not exist in\"" + tiny +
                       "\" file , please check your -S parameter\n" + expected_usage);
  EXPECT_EQ(r.out, "");
}

}  // namespace

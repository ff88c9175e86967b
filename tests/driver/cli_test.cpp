// The command line: every option's effect, its warnings and its errors, the usage text and
// the version. The reading never ends the process: errors, -h and -v come back as an outcome
// whose text is compared whole with what standard error must show; every case runs in-process
// on the records of the fixture.
#include "driver/cli.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/params.h"
#include "post/sort_merge.h"
#include "seeds/seed_pattern.h"
#include "stats/substitution.h"
#include "support/files.h"

namespace vesk {
namespace {

std::string cli_fixture(const std::string& name) { return std::string(VESK_TEST_DATA) + "/cli/" + name; }

using vesk_test::read_text;

// The fixture is read on the first call and kept, so later comparisons reuse the same text and the
// reference stays valid for the rest of the run.
const std::string& default_usage() {
  static const std::string text = read_text(cli_fixture("usage_default.txt"));
  return text;
}

// Builds the whole text of a refusal. It fits only when no option read before the error changed a
// value that the usage shows, because the usage appended here is the default one. A message that
// starts with its own blank ends up with three blanks after the line break.
std::string error_output(const std::string& message) {
  return "** ERROR:\n  " + message + "\n" + default_usage();
}

// The separator goes before each item except the first, so {"5", "-4"} with a comma gives "5,-4"
// and an empty list gives an empty text.
std::string join(const std::vector<std::string>& items, char separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? std::string(1, separator) : "") + items[i];
  return text;
}

// The count must be 0 or more: a negative one would turn into a huge size in the cast.
std::vector<std::string> repeated(const std::string& item, int count) {
  return std::vector<std::string>(static_cast<std::size_t>(count), item);
}

// The records as the main driver sets them up before it reads the command line: the start-up
// values with the default matrix (here in the fixture's own cells).
class CommandLineTest : public testing::Test {
 protected:
  // Besides running before each test, this is called again by tests that replace p with a fresh
  // record, which has lost its matrix pointer, costs and sort functions. The row pointers and
  // gp_matrix must be set before the build, since the build writes through them, and the running
  // maximum starts at 0 so that the default costs alone determine it.
  void SetUp() override {
    for (int r = 0; r < 32; ++r) rows_[r] = cells_[r];
    p.gp_matrix = rows_;
    p.gp_max_abs_cost = 0;
    build_matrix_from_costs(p.gp_matrix, p.gp_costs, p.gp_max_abs_cost);
    p.gp_sort_criterion = gv_sort_criteria[0];
    p.gp_chunk_key = gv_chunk_keys[7];
  }

  // Reads a command line into p and v, which keep their values from one call to the next within a
  // test. The argument list imitates that of main: a program name first and a null pointer last,
  // the latter left out of the count. The pointers refer to the strings in args, which outlive the
  // call.
  command_line_outcome run_command_line(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"vesk"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(argv.size()) - 1, argv.data(), p, v);
  }

  // Runs the command line with the tiny fixture as its file, which must be accepted; returns
  // standard error (the warnings).
  std::string run_with_file(std::vector<std::string> args) {
    // The file comes last, so the options under test are read before it. It also raises the file
    // count in v: a test that calls this repeatedly has to reset gv_nb_files, or the third call
    // would be refused for having too many files.
    args.push_back(tiny);
    testing::internal::CaptureStderr();
    const command_line_outcome outcome = run_command_line(args);
    // The capture is ended before the outcome is checked, so that a failed check is not written
    // into the captured text.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.action, command_line_outcome::next::run) << outcome.text;
    return err;
  }

  static inline const std::string tiny = cli_fixture("tiny.fa");
  static inline const std::string second = cli_fixture("second.fa");

  // Both records are new for each test, because the framework builds a fixture object per test,
  // but they are shared by all the cases of a loop inside one.
  parameter_record p;
  run_state_record v;

 private:
  // The matrix lives in the fixture and p only points to it. Copying p therefore saves the pointer
  // and not the cells, and a test that changes the matrix has to rebuild it after putting p back.
  int cells_[32][32] = {};
  int* rows_[32] = {};
};

// ---- usage and version ----

TEST_F(CommandLineTest, UsageWithTheDefaultsMatchesTheExpectedText) {
  EXPECT_EQ(usage_text(p), default_usage());
}

TEST_F(CommandLineTest, HelpPrintsTheUsageWithTheOptionsReadBeforeIt) {
  const std::string expected = read_text(cli_fixture("usage_after_options.txt"));
  // A second -X and the invalid -q follow -h on purpose: reading on would either change a value to
  // 60 or turn the outcome into a refusal.
  const command_line_outcome outcome =
      run_command_line({"-X", "50", "-E", "0.5", "-e", "3", "-O", "7", "-S", "2", "-T", "9", "-p", "##-#,#@#", "-c",
                        "1", "-t", "0.25", "-a", "7", "-i", "3", "-m", "11", "-W", "10,20", "-w", "2.5", "-h", "-X",
                        "60", "-q"});
  EXPECT_EQ(outcome.action, command_line_outcome::next::help);
  EXPECT_EQ(outcome.text, expected);
  EXPECT_EQ(p.gp_xdrop, 50);  // nothing after -h was read
}

TEST_F(CommandLineTest, HelpAndVersionStopTheReading) {
  struct case_t {
    const char* name;
    std::vector<std::string> args;
    command_line_outcome::next action;
    std::string err;
  };
  // None of these needs an input file. The last case names a file that does not exist after -v,
  // which would be refused if the reading went on. The records are not reset between cases, which
  // works because only one case gets as far as taking a file.
  const case_t cases[] = {
      {"short help", {"-h"}, command_line_outcome::next::help, default_usage()},
      {"long help", {"--help"}, command_line_outcome::next::help, default_usage()},
      {"short version", {"-v"}, command_line_outcome::next::version, "version 1.14\n"},
      {"long version after a file", {tiny, "--version"}, command_line_outcome::next::version, "version 1.14\n"},
      {"version before a missing file", {"-v", "/nonexistent/x.fa"}, command_line_outcome::next::version,
       "version 1.14\n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const command_line_outcome outcome = run_command_line(c.args);
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_EQ(outcome.text, c.err);
  }
}

// ---- errors ----

struct error_case {
  // Also becomes part of the test's name, so two cases must still differ once their punctuation is
  // replaced by underscores.
  const char* name;
  std::vector<std::string> args;
  // Only the part between the error heading and the usage, including a leading blank where the
  // program writes one.
  std::string message;
};

// Found by the test framework through argument lookup, so a failing case is reported by its name
// instead of as raw bytes.
void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

// The list of cases is built by a free function, which has no access to the protected path in the
// fixture.
std::string tiny_path() { return cli_fixture("tiny.fa"); }

std::vector<error_case> error_cases() {
  const std::string tiny = tiny_path();
  // The two lengths sit on either side of the limit. A name of 16384 bytes is refused for its
  // length and quoted by its first 60 characters, while one of 16383 passes that check and fails
  // only because it cannot be opened.
  const std::string long_name(16384, 'a');
  const std::string longest_name(16383, 'b');
  std::vector<std::string> values16 = repeated("1", 16);
  // Numbers fail in two ways with different texts: "x1" after -d cannot be read as an integer,
  // while 6 is read and then found outside 0 to 5. An integer too big for a long counts as the
  // first kind. Messages quote the option as typed, so --trim is not reported as -t. Many cases
  // give no input file, which shows that a bad option is reported ahead of the complaint about
  // having none.
  return {
      {"no argument at all", {}, "No file found ... give at least one file ..."},
      {"options but no file", {"-d", "2"}, "No file found ... give at least one file ..."},
      {"missing file", {"/nonexistent/x.fa"}, "Can't open file \"/nonexistent/x.fa\""},
      {"third file is refused before it is opened",
       {tiny, tiny, "/nonexistent/third.fa"},
       "Too many files : \"/nonexistent/third.fa\" is the third one ..."},
      {"file name too long for its field",
       {long_name},
       "file name \"" + std::string(60, 'a') + "...\" is too long (16384 bytes or more)"},
      {"longest name that fits is opened", {longest_name}, "Can't open file \"" + longest_name + "\""},
      {"unknown option", {tiny, "-q"}, "\"-q\" is not a valid argument"},
      {"standard input for both files",
       {"-", "-"},
       "\"-\" names standard input for both files, which can be read only once: give one of them as a file name"},
      {"dash before an option letter is still an option", {"-x"}, "\"-x\" is not a valid argument"},
      {"no combined option and value", {"-d1"}, "\"-d1\" is not a valid argument"},
      {"format without value", {tiny, "--format"}, "\"--format\" found without argument"},
      {"unknown format name",
       {"--format", "psl6"},
       "\"--format\" is not followed by one of positions, full, tabular, light, bed, psl, paf, sam, maf, blast6, bed6"},
      {"format names are exact", {"--format", "SAM"},
       "\"--format\" is not followed by one of positions, full, tabular, light, bed, psl, paf, sam, maf, blast6, bed6"},
      {"display values stay 0 to 5", {"-d", "6"}, "\"-d\" is followed by an integer outside the range"},
      {"names without value", {tiny, "--names"}, "\"--names\" found without argument"},
      {"unknown naming", {"--names", "first"}, "\"--names\" is not followed by first-word or full"},
      {"first error ends the reading", {"-d", "9", "-q"}, "\"-d\" is followed by an integer outside the range"},
      {"integer without value", {tiny, "-d"}, "\"-d\" found without argument"},
      {"integer not a number", {"-d", "x1"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {"integer with a unit after it", {"-X", "40bp"}, "\"-X\" is not followed by an integer or by an integer outside the range"},
      {"integer with a letter after it", {"-d", "2x"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {"integer written as a real", {"-d", "1.9"}, "\"-d\" is not followed by an integer or by an integer outside the range"},
      {"integer empty", {"-T", ""}, "\"-T\" is not followed by an integer or by an integer outside the range"},
      {"integer with a blank after it", {"-O", "7 "}, "\"-O\" is not followed by an integer or by an integer outside the range"},
      {"sort code with a letter after it", {"-s", "70a"}, "\"-s\" is not followed by an integer or by an integer outside the range"},
      {"integer overflowing a long",
       {"--display", "99999999999999999999"},
       "\"--display\" is not followed by an integer or by an integer outside the range"},
      {"integer above its range", {"-r", "3"}, "\"-r\" is followed by an integer outside the range"},
      {"integer below its range", {"-O", "0"}, "\"-O\" is followed by an integer outside the range"},
      {"no thread", {"--threads", "0"}, "\"--threads\" is followed by an integer outside the range"},
      {"more threads than allowed", {"--threads", "1025"}, "\"--threads\" is followed by an integer outside the range"},
      {"threads without value", {"--threads"}, "\"--threads\" found without argument"},
      {"value taken whatever its first character", {"-X", "-1"}, "\"-X\" is followed by an integer outside the range"},
      {"matrix preset out of range", {"-M", "5"}, "\"-M\" is followed by an integer outside the range"},
      {"sort code ending in 9", {"-s", "79"}, "\"-s\" is followed by integers outside the range"},
      {"sort code above 89", {"-s", "90"}, "\"-s\" is followed by an integer outside the range"},
      {"real without value", {"-E"}, "\"-E\" found without argument"},
      {"real overflowing a double", {"-E", "1e400"}, "\"-E\" is not followed by a double"},
      {"real underflowing a double", {"-t", "1e-400"}, "\"-t\" is not followed by a double"},
      {"real that is text", {"-E", "abc"}, "\"-E\" is not followed by a double"},
      {"real with letters after it", {"-E", "10abc"}, "\"-E\" is not followed by a double"},
      {"entropy that is text", {"-e", "abc"}, "\"-e\" is not followed by a double"},
      {"entropy empty", {"-e", ""}, "\"-e\" is not followed by a double"},
      {"window coefficient that is text", {"-w", "abc"}, "\"-w\" is not followed by a double"},
      {"trim that is text", {"-t", "abc"}, "\"-t\" is not followed by a double"},
      {"trim with text after it", {"--trim", "0.5x"}, "\"--trim\" is not followed by a double"},
      {"real not a number", {"-e", "nan"}, "\"-e\" is followed by a double outside the range"},
      {"real above its range", {"--entropy", "6.5"}, "\"--entropy\" is followed by a double outside the range"},
      {"pair without value", {"-W"}, "\"-W\" found without argument"},
      {"pair with one value", {"-G", "1"}, "\"-G\" is not followed by an <int>,<int>"},
      {"pair with a blank before the comma", {"-G", "1 ,2"}, "\"-G\" is not followed by an <int>,<int>"},
      {"pair beyond the gap range", {"-G", "100001,4"}, "\"-G\" is followed by integers  outside the range"},
      {"pair second value out of range", {"-W", "10,-1"}, "\"-W\" is followed by integers  outside the range"},
      {"pair with a third value", {"-G", "-16,-4,1"}, "\"-G\" is not followed by an <int>,<int>"},
      {"pair with a letter after it", {"-W", "10,20x"}, "\"-W\" is not followed by an <int>,<int>"},
      {"pair without its second value", {"-W", "10,"}, "\"-W\" is not followed by an <int>,<int>"},
      {"windows in the wrong order", {"-W", "100,10"}, "\"-W\" is followed by a minimum above the maximum"},
      {"lambda without value", {"-L"}, "\"-L\" found without argument"},
      {"lambda alone", {"-L", "0.3"}, "\"-L\" is not followed by an <real>,<real>"},
      {"lambda of zero", {"-L", "0,0.1"}, "\"-L\" is followed by integers outside the range"},
      {"K too large", {"--Lambda", "0.3,2e9"}, "\"--Lambda\" is followed by integers outside the range"},
      {"lambda with a third value", {"-L", "0.2,0.1,9"}, "\"-L\" is not followed by an <real>,<real>"},
      {"lambda overflowing a double", {"-L", "1e400,0.1"}, "\"-L\" is followed by integers outside the range"},
      {"lambda with a letter after K", {"-L", "0.2,0.1x"}, "\"-L\" is not followed by an <real>,<real>"},
      {"costs without value", {"-C"}, "\"-C\" found without argument"},
      {"costs not integers", {"-C", "5,x"}, "\"-C\" is not followed by a list of integers"},
      {"costs with an empty item", {"-C", "5,"}, "\"-C\" is not followed by a list of integers"},
      {"costs with a letter after an item", {"-C", "5x,-4"}, "\"-C\" is not followed by a list of integers"},
      {"costs with a letter after the last item", {"-C", "5,-4y"}, "\"-C\" is not followed by a list of integers"},
      {"costs too large for scores", {"-C", "200000"}, "\"-C\" is followed by an integer outside the range"},
      {"five costs", {"-C", join(repeated("1", 5), ',')}, " -\"-C\" has an incorrect number of arguments"},
      {"fifteen costs", {"-C", join(repeated("1", 15), ',')}, " -\"-C\" has an incorrect number of arguments"},
      {"seventeen costs", {"--Costs", join(repeated("1", 17), ',')}, " -\"--Costs\" has too many arguments"},
      {"sixteen costs and a comma", {"-C", join(values16, ',') + ","}, " -\"-C\" has too many arguments"},
      {"output without name", {tiny, "-o"}, "\"-o\" found without filename"},
      {"dot plot without name", {tiny, "--dotplot"}, "\"--dotplot\" found without filename"},
      {"summary with an empty name", {"--summary", "", tiny}, "\"--summary\" found without filename"},
      {"progress takes no value", {"--progress", "1", tiny}, "Can't open file \"1\""},
      {"output in a missing directory",
       {"-o", "/nonexistent_dir/out.txt"},
       "Can't create file \"/nonexistent_dir/out.txt\""},
      {"pattern without value", {"-p"}, "\"-p\" found without motif"},
      {"pattern without care position", {"-p", "--_-,---"}, " pattern \"--_-,---\"  doesn't have any \"#\" or \"@\" symbol"},
      {"one seed without care position", {"-p", "##-#,-x-"}, " pattern \"-x-\"  doesn't have any \"#\" or \"@\" symbol"},
      {"an empty seed between two", {"-p", "#,,#"}, " pattern \"#,,#\" has an empty seed"},
      {"an empty seed first", {"-p", ",##"}, " pattern \",##\" has an empty seed"},
      {"an empty seed last", {"-p", "##-#,"}, " pattern \"##-#,\" has an empty seed"},
      {"thirty-three patterns", {"-p", join(repeated("##", 33), ',')}, " pattern \"-p\" has too many seeds"},
      {"thirty-two patterns and a comma", {"-p", join(repeated("##", 32), ',') + ","}, " pattern \"-p\" has too many seeds"},
      {"pattern too heavy to index, named as normalised",
       {"-p", "##,###############x@"},
       " pattern \"###############-@\" weighs 31 bits: at most 30 bits can be indexed"},
      {"pattern of sixteen sharps", {"-p", std::string(16, '#')},
       " pattern \"################\" weighs 32 bits: at most 30 bits can be indexed"},
  };
}

// Making each case a test of its own gives it fresh records, so values stored before a refusal
// cannot reach the next case, and its expected usage can be the default one.
class CommandLineErrorTest : public CommandLineTest, public testing::WithParamInterface<error_case> {};

TEST_P(CommandLineErrorTest, IsRefusedWithTheMessageAndTheUsage) {
  const command_line_outcome outcome = run_command_line(GetParam().args);
  // A refusal comes back as an outcome, so the test process survives it and the complete text can
  // be compared.
  EXPECT_EQ(outcome.action, command_line_outcome::next::refuse);
  EXPECT_EQ(outcome.text, error_output(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Errors, CommandLineErrorTest, testing::ValuesIn(error_cases()),
                         [](const testing::TestParamInfo<error_case>& info) {
                           // Test names may hold only letters, digits and underscores, so "K too
                           // large" becomes "K_too_large".
                           std::string name;
                           // The cast in the loop matters because isalnum is undefined for
                           // negative values, which a plain char can hold.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(CommandLineTest, ErrorPrinterIsCallableByTheDriverWithItsOwnTexts) {
  const std::string expected =
      error_output("selected fastachunk does not exist in\"a.fa\" file , please check your -S parameter");
  try {
    // The three pieces are joined as they are, with no blank added between them, which is why the
    // expected text reads in"a.fa" without a gap. The function leaves by throwing, and the failure
    // on the next line catches an ordinary return.
    command_line_error(p, "selected fastachunk does not exist in\"", "a.fa", "\" file , please check your -S parameter");
    ADD_FAILURE() << "command_line_error returned";
  } catch (const run_failure& failure) {
    EXPECT_EQ(failure.message, expected);
  }
}

TEST_F(CommandLineTest, UsageAfterAnErrorShowsTheOptionsAlreadyRead) {
  // The patterns of a refused -p stay out of it; the earlier -X shows.
  std::string expected = default_usage();
  const std::string xdrop_default = "Xdrop threshold score (default 25)";
  // The expected text is the default usage with one number exchanged, 25 for 99. The phrase has to
  // occur in the fixture: if it were not found, replace would be given an invalid position and
  // throw.
  expected.replace(expected.find(xdrop_default), xdrop_default.size(), "Xdrop threshold score (default 99)");
  // The order matters: -X is accepted and stored first, then 33 patterns exceed the limit of 32.
  // The usage must reflect the former and show nothing of the latter.
  const command_line_outcome outcome = run_command_line({"-X", "99", "-p", join(repeated("#", 33), ',')});
  EXPECT_EQ(outcome.action, command_line_outcome::next::refuse);
  EXPECT_EQ(outcome.text, "** ERROR:\n   pattern \"-p\" has too many seeds\n" + expected);
}

// ---- accepted values ----

struct integer_option_case {
  const char* name;
  std::vector<std::string> args;
  // A pointer to a member lets one table cover many fields: each case names the field it sets, and
  // the loop reads it with p.*(c.field).
  int parameter_record::*field;
  int expected;
};

TEST_F(CommandLineTest, IntegerOptionsSetTheirFieldsAtBothEndsOfTheirRanges) {
  // A case checks a single field, so an option that sets two, such as -W 10,20, appears once for
  // the minimum and once for the maximum. Long and short forms are mixed to cover both spellings.
  // Values just beyond several of these limits, such as 1025 threads, are among the refused cases.
  const integer_option_case cases[] = {
      {"display low", {"-d", "0"}, &parameter_record::gp_display, 0},
      {"display high, long form", {"--display", "5"}, &parameter_record::gp_display, 5},
      {"reverse", {"--reverse", "0"}, &parameter_record::gp_reverse, 0},
      {"tandem top of range", {"-T", "2147483647"}, &parameter_record::gp_tandem, 2147483647},
      {"tandem long form", {"--Tandems", "0"}, &parameter_record::gp_tandem, 0},
      {"output limit low", {"--nbO", "1"}, &parameter_record::gp_max_output, 1},
      {"selected chunk", {"--nbs", "3"}, &parameter_record::gp_select_chunk, 3},
      {"one thread", {"--threads", "1"}, &parameter_record::gp_threads, 1},
      {"most threads", {"--threads", "1024"}, &parameter_record::gp_threads, 1024},
      {"x-drop high", {"--Xdrop", "100"}, &parameter_record::gp_xdrop, 100},
      {"hit criterion", {"--hitcriterion", "1"}, &parameter_record::gp_hit_criterion, 1},
      {"mutations high", {"--mutations", "99"}, &parameter_record::gp_mutation_pct, 99},
      {"alpha low", {"--alpha", "1"}, &parameter_record::gp_alpha_pct, 1},
      {"indels high", {"--indels", "100"}, &parameter_record::gp_indel_pct, 100},
      {"leading plus sign", {"-X", "+7"}, &parameter_record::gp_xdrop, 7},
      {"leading blanks", {"-X", "  8"}, &parameter_record::gp_xdrop, 8},
      {"later option wins", {"-X", "10", "-X", "12"}, &parameter_record::gp_xdrop, 12},
      {"lowercase flag", {"--lowercase"}, &parameter_record::gp_lowercase, 1},
      {"window pair first", {"--Windows", "10,20"}, &parameter_record::gp_window_min, 10},
      {"window pair second", {"-W", "10,20"}, &parameter_record::gp_window_max, 20},
      {"pair with blanks after the comma", {"-W", "3, 4"}, &parameter_record::gp_window_max, 4},
      {"window range of one size", {"-W", "5,5"}, &parameter_record::gp_window_min, 5},
  };
  for (const integer_option_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Saving and restoring p keeps one case from leaking into the next. A plain copy is enough
    // because no case here gives -C or -M, which would change matrix cells that the copy does not
    // hold.
    parameter_record before = p;
    EXPECT_EQ(run_with_file(c.args), "");
    EXPECT_EQ(p.*(c.field), c.expected);
    p = before;
    // The file count belongs to v, which the restored copy of p does not cover. Left alone, it
    // would have the third case refused for too many files.
    v.gv_nb_files = 0;
  }
}

struct real_option_case {
  const char* name;
  std::vector<std::string> args;
  // The counterpart of the integer table for fields of type double.
  double parameter_record::*field;
  double expected;
};

TEST_F(CommandLineTest, RealOptionsSetTheirFields) {
  // Several cases sit exactly on a limit, such as an entropy of 6 or a K of 1e9, while 6.5 and 2e9
  // are refused elsewhere. As -L sets two fields, lambda and K are checked by separate cases.
  const real_option_case cases[] = {
      {"e-value low end", {"-E", "1e-100"}, &parameter_record::gp_evalue, 1e-100},
      {"e-value high end", {"--Expectation", "1e10"}, &parameter_record::gp_evalue, 1e10},
      {"window coefficient zero", {"--window", "0"}, &parameter_record::gp_window_coef, 0.0},
      {"entropy of zero", {"-e", "0"}, &parameter_record::gp_entropy, 0.0},
      {"entropy top", {"--entropy", "6"}, &parameter_record::gp_entropy, 6.0},
      {"trim with an exponent", {"--trim", "5e-1"}, &parameter_record::gp_trim, 0.5},
      {"lambda", {"-L", "0.3,0.1"}, &parameter_record::gp_lambda, 0.3},
      {"K", {"--Lambda", "0.3,0.1"}, &parameter_record::gp_K, 0.1},
      {"lambda at the bounds", {"-L", "1e-9,1e9"}, &parameter_record::gp_K, 1e9},
  };
  for (const real_option_case& c : cases) {
    SCOPED_TRACE(c.name);
    parameter_record before = p;
    EXPECT_EQ(run_with_file(c.args), "");
    // The comparison is exact, without a tolerance: the text "0.3" has to give the same double as
    // the literal 0.3.
    EXPECT_EQ(p.*(c.field), c.expected);
    p = before;
    v.gv_nb_files = 0;
  }
}

// The blank before the line break is part of the message, since the captured output is compared
// whole.
const char* const match_warning = "* Warning : \"match costs are converted into positive value\" \n";
const char* const mismatch_warning =
    "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative values\" \n";

struct costs_case {
  const char* name;
  std::vector<std::string> args;
  // In the order match, transversion, transition, other, as the checks on the matrix cells below
  // show. The warning text names the transition first, so it is no guide to the order.
  int costs[4];
  std::string warnings;
};

TEST_F(CommandLineTest, CostsAreCompletedConvertedAndRebuildTheMatrix) {
  // Missing costs are filled in from those given. One value is negated for the mismatches, so 3
  // gives 3, -3, -3, -3. With two values the second serves for all mismatches, and with three the
  // fourth repeats the second: 2,-1,-2 gives 2, -1, -2, -1. Signs are corrected with at most one
  // warning for the match and one for the mismatches, in that order. Of -C and -M, the later one
  // decides.
  const costs_case cases[] = {
      {"one value", {"-C", "3"}, {3, -3, -3, -3}, ""},
      {"two values with both signs wrong", {"-C", "-5,4"}, {5, -4, -4, -4}, std::string(match_warning) + mismatch_warning},
      {"two values", {"-C", "2,-1"}, {2, -1, -1, -1}, ""},
      {"three values", {"--Costs", "2,-1,-2"}, {2, -1, -2, -1}, ""},
      {"four values, one positive", {"-C", "1,-2,3,-4"}, {1, -2, -3, -4}, mismatch_warning},
      {"preset 0", {"-M", "0"}, {1, -3, -2, -3}, ""},
      {"preset 4, long form", {"--Matrix", "4"}, {5, -4, -2, -4}, ""},
      {"last rebuild wins", {"-C", "3", "-M", "1"}, {2, -3, -2, -3}, ""},
  };
  for (const costs_case& c : cases) {
    SCOPED_TRACE(c.name);
    parameter_record before = p;
    // The warnings are compared as a whole, so an unexpected one fails the case just as a missing
    // one does.
    EXPECT_EQ(run_with_file(c.args), c.warnings);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.gp_costs[i], c.costs[i]) << "cost " << i;
    // A, C, G, T are codes 0 to 3; C against T is a transition, A against C a transversion.
    EXPECT_EQ(p.gp_matrix[0][0], c.costs[0]);
    // Reading cells as well as costs shows that the option rebuilt the matrix and did not merely
    // store its values.
    EXPECT_EQ(p.gp_matrix[0][1], c.costs[1]);
    EXPECT_EQ(p.gp_matrix[1][3], c.costs[2]);
    EXPECT_EQ(p.gp_matrix_given, 0);
    // The running maximum is never lowered below the default build's 5.
    EXPECT_EQ(p.gp_max_abs_cost, 5);
    p = before;
    // Putting p back restores the costs and the pointer, but the cells still hold the matrix of
    // the case just run. They are recomputed from the restored costs so that the next case starts
    // from the default matrix.
    build_matrix_from_costs(p.gp_matrix, p.gp_costs, p.gp_max_abs_cost);
    v.gv_nb_files = 0;
  }
}

TEST_F(CommandLineTest, PresetSetsItsGapCostsAndIndex) {
  // A preset brings its own gap costs along with its substitution costs, so -M alone must change
  // the opening and extension costs.
  EXPECT_EQ(run_with_file({"-M", "0"}), "");
  EXPECT_EQ(p.gp_gap_open, -8);
  EXPECT_EQ(p.gp_gap_extend, -2);
  EXPECT_EQ(p.gp_matrix_preset, 0);
}

TEST_F(CommandLineTest, SixteenCostsAreTheMatrixAsGiven) {
  // Row-major A C G T; positive off-diagonal values are kept, not converted.
  const int values[16] = {10, -1, 2, -3, -4, 9, -5, -6, -7, -8, 8, 3, -9, -2, -1, 7};
  std::vector<std::string> items;
  for (int v : values) items.push_back(std::to_string(v));
  // -M comes first so that the sixteen values have to replace a preset. No warning may appear
  // although 2, 8 and 3 are positive mismatches, because the sign correction belongs to the short
  // lists.
  EXPECT_EQ(run_with_file({"-M", "0", "-C", join(items, ',')}), "");
  // The four costs are simply the first row here, 10, -1, 2 and -3, and no longer mean match,
  // transversion, transition and other.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.gp_costs[i], values[i]);
  EXPECT_EQ(p.gp_matrix_given, 1);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(p.gp_matrix[r][c], values[4 * r + c]) << r << "," << c;
  // The largest absolute value among the sixteen is 10, which raises the maximum from the 5 of the
  // default matrix.
  EXPECT_EQ(p.gp_max_abs_cost, 10);

  // A later preset takes the matrix back from the given values.
  v.gv_nb_files = 0;
  // The same p is used on purpose: the flag for given values is still 1, and the preset has to
  // clear it and overwrite the cells.
  EXPECT_EQ(run_with_file({"-M", "3"}), "");
  EXPECT_EQ(p.gp_matrix_given, 0);
  EXPECT_EQ(p.gp_matrix[0][0], 5);
}

TEST_F(CommandLineTest, GapCostsAreMadeNegativeWithOneWarning) {
  // Appears once however many of the two costs had to be changed.
  const char* const gap_warning = "* Warning : \"gaps costs are converted into negative values\" \n";
  struct case_t {
    const char* name;
    const char* value;
    int open, extend;
    const char* warnings;
  };
  // Zero needs no sign change and gives no warning. The last case uses both ends of the accepted
  // range, where 100000 becomes -100000; 100001 is refused. The loop does not restore p, which is
  // harmless as each case sets both gap costs.
  const case_t cases[] = {
      {"both positive", "16,4", -16, -4, gap_warning},
      {"one positive", "-16,4", -16, -4, gap_warning},
      {"zeros", "0,0", 0, 0, ""},
      {"already negative", "-20,-2", -20, -2, ""},
      {"range ends", "-100000,100000", -100000, -100000, gap_warning},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_with_file({"-G", c.value}), c.warnings);
    EXPECT_EQ(p.gp_gap_open, c.open);
    EXPECT_EQ(p.gp_gap_extend, c.extend);
    v.gv_nb_files = 0;
  }
}

TEST_F(CommandLineTest, SortCodeSelectsCriterionModeAndChunkKey) {
  struct case_t {
    int code;
    int mode;
    sort_key_fn criterion;
    sort_key_fn chunk_key;
  };
  // The code is read as two digits. The tens give the mode and, with it, the chunk key; the units
  // give the criterion. So 43 means mode 4, key_query_chunk and key_entropy_score, and 38 and 88
  // share key_id_seq2 but differ in their chunk key. Modes 0 and 3 have no chunk key, so a null
  // pointer is expected there.
  const case_t cases[] = {
      {0, 0, key_score, nullptr},       {5, 0, key_pos2, nullptr},
      {38, 3, key_id_seq2, nullptr},    {43, 4, key_entropy_score, key_query_chunk},
      {51, 5, key_entropy, key_chunk},  {62, 6, key_mutual_info, key_query_chunk},
      {76, 7, key_id_alignment, key_chunk}, {88, 8, key_id_seq2, key_both_chunks},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(run_with_file({"--sort", std::to_string(c.code)}), "");
    EXPECT_EQ(p.gp_sort, c.code);
    EXPECT_EQ(p.gp_sort_mode, c.mode);
    // These are function pointers, so equality means that the very same key function was selected.
    EXPECT_EQ(p.gp_sort_criterion, c.criterion);
    EXPECT_EQ(p.gp_chunk_key, c.chunk_key);
    v.gv_nb_files = 0;
  }
}

TEST_F(CommandLineTest, PatternsAreSplitNormalisedAndOrderedBySpan) {
  // Both '_' and 'x' stand for a position that does not matter and are rewritten as '-'. The
  // longer pattern is typed first, so finding it second proves that the patterns are sorted by
  // span.
  EXPECT_EQ(run_with_file({"-p", "##_#,#x#"}), "");
  ASSERT_EQ(p.gp_motif_count, 2);
  EXPECT_EQ(p.gp_motif[0], "#-#");
  EXPECT_EQ(p.gp_motif_span[0], 3);
  EXPECT_EQ(p.gp_motif_bitweight[0], 4);
  // Each '#' weighs 2 bits and '-' weighs none: three sharps make 6 bits here, and the two of the
  // first pattern make 4.
  EXPECT_EQ(p.gp_motif[1], "##-#");
  EXPECT_EQ(p.gp_motif_span[1], 4);
  EXPECT_EQ(p.gp_motif_bitweight[1], 6);
  // With the patterns in order of span, the minimum and maximum agree with the first and last of
  // them.
  EXPECT_EQ(p.gp_motif_min_span, 3);
  EXPECT_EQ(p.gp_motif_max_span, 4);
}

TEST_F(CommandLineTest, ThirtyTwoPatternsAndThirtyBitsAreAccepted) {
  // Reaches two limits at once: 32 patterns, and fifteen sharps of 2 bits each for the 30 bits
  // that can be indexed. The heavy pattern also has the longest span, so it is still last after
  // sorting, at index 31.
  EXPECT_EQ(run_with_file({"-p", join(repeated("#@", 31), ',') + "," + std::string(15, '#')}), "");
  EXPECT_EQ(p.gp_motif_count, 32);
  EXPECT_EQ(p.gp_motif[31], std::string(15, '#'));
  EXPECT_EQ(p.gp_motif_bitweight[31], 30);
}

TEST_F(CommandLineTest, FilesAreTakenInOrderBetweenOptions) {
  testing::internal::CaptureStderr();
  // Goes past the helper that appends the tiny file, since that would make a third one. The files
  // stand between and after options, which shows that names are taken wherever they occur and fill
  // the two places in order.
  EXPECT_EQ(run_command_line({"-d", "2", tiny, "-r", "1", second}).action, command_line_outcome::next::run);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(v.gv_nb_files, 2);
  EXPECT_EQ(p.gp_file[0], tiny);
  EXPECT_EQ(p.gp_file[1], second);
  EXPECT_EQ(p.gp_display, 2);
  EXPECT_EQ(p.gp_reverse, 1);
}

TEST_F(CommandLineTest, FormatAndDisplayChooseTheFormatAndTheLaterOfThemDecides) {
  struct format_case {
    const char* name;
    std::vector<std::string> args;
    std::string format;  // empty: the format of -d
    int display;
  };
  // A format that also has a display number sets that number: psl gives 5. One without a number
  // leaves the display value alone, so sam keeps the default 1 and maf after -d 3 keeps 3. A later
  // -d clears the format name, and then the display value decides.
  const format_case cases[] = {
      {"default", {}, "", 1},
      {"a format of its own", {"--format", "sam"}, "sam", 1},
      {"a -d format by its name", {"--format", "psl"}, "psl", 5},
      {"-d after --format", {"--format", "paf", "-d", "3"}, "", 3},
      {"--format after -d", {"-d", "3", "--format", "maf"}, "maf", 3},
      {"the last of two --format", {"--format", "bed6", "--format", "blast6"}, "blast6", 1},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record clears the format left by the previous case. It also drops the matrix pointer
    // and the start-up values, hence the call of SetUp before anything is read.
    p = parameter_record{};
    v.gv_nb_files = 0;
    SetUp();
    EXPECT_EQ(run_with_file(c.args), "");
    EXPECT_EQ(p.gp_format, c.format);
    EXPECT_EQ(p.gp_display, c.display);
  }
}

TEST_F(CommandLineTest, NamesOptionOverridesTheFormatsChoice) {
  // 0 stands for no choice by the user, 1 for first-word and 2 for full. The last case shows that
  // a repeated option takes its later value.
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{}, 0}, {{"--names", "first-word"}, 1}, {{"--names", "full"}, 2}, {{"--names", "full", "--names", "first-word"}, 1}};
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(join(args, ' '));
    p = parameter_record{};
    v.gv_nb_files = 0;
    SetUp();
    EXPECT_EQ(run_with_file(args), "");
    EXPECT_EQ(p.gp_names, expected);
  }
}

TEST_F(CommandLineTest, LoneDashIsStandardInputForEitherFile) {
  struct dash_case {
    std::vector<std::string> args;
    std::string first, second;
    int files;
  };
  // The dash is stored as the file name itself and counts as a file. With one file the second name
  // stays empty. A dash in both places is refused, as the error cases show, because standard input
  // can be read only once.
  const dash_case cases[] = {{{"-"}, "-", "", 1}, {{"-", second}, "-", second, 2}, {{tiny, "-d", "2", "-"}, tiny, "-", 2}};
  for (const dash_case& c : cases) {
    SCOPED_TRACE(join(c.args, ' '));
    p = parameter_record{};
    v.gv_nb_files = 0;
    SetUp();
    // The command line is run directly, since the helper would add the tiny file and change both
    // the count and the second name.
    testing::internal::CaptureStderr();
    run_command_line(c.args);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(v.gv_nb_files, c.files);
    EXPECT_EQ(p.gp_file[0], c.first);
    EXPECT_EQ(p.gp_file[1], c.second);
  }
}

TEST_F(CommandLineTest, CommandLineIsKeptOnOneLineForTheOutputsThatRecordIt) {
  EXPECT_EQ(run_with_file({"--format", "sam", "-G", "-16,-4"}), "");
  // The arguments are joined by single blanks after the program name, in the order typed, with the
  // file included.
  EXPECT_EQ(p.gp_command_line, "vesk --format sam -G -16,-4 " + tiny);
  p = parameter_record{};
  v.gv_nb_files = 0;
  SetUp();
  // The tab inside the file name has to come out as a blank, which keeps the recorded command line
  // free of separators that would split a tab-delimited output.
  EXPECT_EQ(run_with_file({"-o", testing::TempDir() + "vesk_cli_tab\tname.out"}), "");
  EXPECT_EQ(p.gp_command_line, "vesk -o " + testing::TempDir() + "vesk_cli_tab name.out " + tiny);
  // The result is ignored, so this is harmless when there is no such file.
  std::remove((testing::TempDir() + "vesk_cli_tab\tname.out").c_str());
}

// -o keeps the name only: the file is neither created nor emptied while the command line is
// read, whatever follows it, and the last -o wins.
TEST_F(CommandLineTest, OutputFileIsNamedButNotTouched) {
  const std::string dir = testing::TempDir();
  // The process id in the names keeps test processes running at the same time from touching each
  // other's files.
  const std::string existing = dir + "vesk_cli_existing_" + std::to_string(::getpid()) + ".out";
  const std::string fresh = dir + "vesk_cli_fresh_" + std::to_string(::getpid()) + ".out";
  {
    // The inner block closes the stream, so the text is on disk before the first case reads it
    // back.
    std::ofstream stale(existing);
    stale << "old content";
  }
  struct case_t {
    const char* name;
    std::vector<std::string> args;
    command_line_outcome::next action;
    std::string output_file;
  };
  // The name is kept even when the outcome is a refusal or the help, because it is stored as soon
  // as -o has been read. The fresh file must be missing after each case, so no case can rely on
  // one created by another.
  const case_t cases[] = {
      {"an existing file", {"-o", existing, tiny}, command_line_outcome::next::run, existing},
      {"a new file", {"--output", fresh, tiny}, command_line_outcome::next::run, fresh},
      {"the later of two", {"-o", existing, "-o", fresh, tiny}, command_line_outcome::next::run, fresh},
      {"an error after it", {"-o", existing, "-d", "9", tiny}, command_line_outcome::next::refuse, existing},
      {"a missing input after it", {"-o", existing, "/nonexistent/x.fa"}, command_line_outcome::next::refuse, existing},
      {"help after it", {"-o", fresh, "-h"}, command_line_outcome::next::help, fresh},
      {"standard output by name", {"-o", "/dev/stdout", tiny}, command_line_outcome::next::run, "/dev/stdout"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared by hand because p is shared by the cases: otherwise a name left by the previous case
    // could pass for one stored by this one.
    p.gp_output_file.clear();
    v.gv_nb_files = 0;
    EXPECT_EQ(run_command_line(c.args).action, c.action);
    EXPECT_EQ(p.gp_output_file, c.output_file);
    EXPECT_EQ(read_text(existing), "old content");
    struct stat status;
    // A result other than 0 means the file could not be found, which is what is wanted here. That
    // is also why only the existing file needs removing at the end.
    EXPECT_NE(::stat(fresh.c_str(), &status), 0) << "created while the command line was read";
  }
  std::remove(existing.c_str());
}

TEST_F(CommandLineTest, OutputThatCannotBeCreatedIsRefused) {
  const std::string folder = testing::TempDir();
  struct case_t {
    const char* name;
    std::string output;
  };
  // Covers different reasons for failure: the path is a folder, its folder is missing, or a
  // regular file stands where a folder is needed. All of them have to give the same message with
  // the name as typed.
  const case_t cases[] = {
      {"a folder", folder},
      {"a file in a missing folder", folder + "vesk_cli_missing_folder/out.txt"},
      {"a file under a file", tiny + "/out.txt"},
      {"an empty name", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const command_line_outcome outcome = run_command_line({"-o", c.output, tiny});
    EXPECT_EQ(outcome.action, command_line_outcome::next::refuse);
    EXPECT_EQ(outcome.text, error_output("Can't create file \"" + c.output + "\""));
  }
}

// An in-process caller answers the file checks itself: nothing on disk is consulted.
TEST_F(CommandLineTest, FileChecksComeFromTheCaller) {
  // The first function answers whether an input can be opened and the second whether an output can
  // be created. Neither a.fa nor out.txt has to exist, and the tiny file is refused although it is
  // on disk, so a check that still looked at the disk would fail.
  const file_checks only_a{[](const std::string& name) { return name == "a.fa"; },
                           [](const std::string& name) { return name == "out.txt"; }};
  struct case_t {
    const char* name;
    std::vector<const char*> args;
    command_line_outcome::next action;
    std::string err;
  };
  const case_t cases[] = {
      {"known input and output", {"vesk", "a.fa", "-o", "out.txt"}, command_line_outcome::next::run, ""},
      {"input unknown to the caller", {"vesk", tiny.c_str()}, command_line_outcome::next::refuse,
       error_output("Can't open file \"" + tiny + "\"")},
      {"output refused by the caller", {"vesk", "a.fa", "-o", "other.txt"}, command_line_outcome::next::refuse,
       error_output("Can't create file \"other.txt\"")},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    v.gv_nb_files = 0;
    std::vector<const char*> argv = c.args;
    argv.push_back(nullptr);
    // The count comes from c.args, which lacks the closing null pointer that was added to the
    // copy.
    const command_line_outcome outcome = parse_command_line(static_cast<int>(c.args.size()), argv.data(), p, v, only_a);
    EXPECT_EQ(outcome.action, c.action);
    EXPECT_EQ(outcome.text, c.err);
  }
}

TEST_F(CommandLineTest, OverviewAndProgressOptionsKeepTheirValuesAndCreateNothing) {
  const std::string dir = testing::TempDir();
  const std::string plot = dir + "vesk_cli_plot.svg", summary = dir + "vesk_cli_summary.tsv";
  // Leftovers of an earlier run are removed first, otherwise the later checks that neither file
  // exists could fail for no fault of the reading.
  std::remove(plot.c_str());
  std::remove(summary.c_str());
  // Options that name files or concern progress are mixed with -m, -p and -l, so the title has to
  // pick the latter three out from between them.
  EXPECT_EQ(run_with_file({"--dotplot", plot, "-m", "35", "--summary", summary, "--quiet", "--progress", "-p",
                           "##-#@,#@#", "-l"}),
            "");
  EXPECT_EQ(p.gp_dotplot_file, plot);
  EXPECT_EQ(p.gp_summary_file, summary);
  EXPECT_EQ(p.gp_quiet, 1);
  EXPECT_EQ(p.gp_progress, 1);
  // The files are written with the alignments, not when the command line is read.
  EXPECT_FALSE(std::ifstream(plot).good());
  EXPECT_FALSE(std::ifstream(summary).good());
  // The dot plot's title names the options that shape the search and the output, as typed.
  EXPECT_EQ(p.gp_given_options, "-m 35 -p ##-#@,#@# -l");
}

TEST_F(CommandLineTest, TheTitleLeavesOutTheFilesWrittenAndTheProgressDisplay) {
  const std::string out = testing::TempDir() + "vesk_cli_title.out";
  // The output is given in both its long and short form, and each must vanish from the title
  // together with its value. The remaining options keep their order and spelling: 1e-5 is not
  // reformatted and --Lambda is not shortened to -L.
  EXPECT_EQ(run_with_file({"-d", "2", "--output", out, "-o", out, "--quiet", "-E", "1e-5", "--Lambda", "0.2,0.1"}),
            "");
  EXPECT_EQ(p.gp_given_options, "-d 2 -E 1e-5 --Lambda 0.2,0.1");
  std::remove(out.c_str());
}

}  // namespace
}  // namespace vesk

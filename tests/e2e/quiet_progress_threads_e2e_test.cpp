// --quiet and --progress as a user meets them: the alignments never change; --quiet leaves
// standard error empty on a clean run but keeps warnings and errors; --progress puts its own
// line in the place of the progress dots and step messages, plain lines when standard error is
// a file or a pipe, a line redrawn in place and cut to the width on a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::data_path;
using vesk_test::example_path;
using vesk_test::normalised_err;
using vesk_test::run_result;
using vesk_test::run_vesk;

struct run_case {
  const char* name;
  std::vector<std::string> args;
  int chunks;  // of the first file that the run searches
};

std::vector<run_case> clean_runs() {
  const std::string dwv = example_path("dwv.fasta"), vdv = example_path("vdv1.fasta");
  const std::string slice1 = data_path("pylori/g27_slice.fasta"), slice2 = data_path("pylori/sjm180_slice.fasta");
  const std::string three = data_path("pylori/g27_three_records.fasta");
  return {
      {"virus pair, full alignments", {dwv, vdv}, 1},
      {"virus pair, forward strand, tabular", {"-r", "0", "-d", "2", dwv, vdv}, 1},
      {"H. pylori slices, light tabular", {"-d", "3", slice1, slice2}, 1},
      {"H. pylori slice against itself", {"-d", "3", slice1}, 1},
      {"three records, one selected (step messages)", {"-S", "2", "-d", "5", three, slice2}, 1},
      {"three records against a slice", {"-d", "4", three, slice2}, 3},
  };
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& options) {
  args.insert(args.begin(), options.begin(), options.end());
  return args;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(QuietE2e, CleanRunsKeepTheirOutputAndWriteNothingOnStandardError) {
  for (const run_case& c : clean_runs()) {
    SCOPED_TRACE(c.name);
    const run_result plain = run_vesk(c.args);
    const run_result quiet = run_vesk(with(c.args, {"--quiet"}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, plain.out);
    EXPECT_EQ(quiet.err, "");
  }
}

TEST(QuietE2e, WarningsAndErrorsStillPrint) {
  const std::string dwv = example_path("dwv.fasta"), vdv = example_path("vdv1.fasta");
  struct noisy_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const noisy_case cases[] = {
      {"gap costs made negative", {"--quiet", "-G", "16,4", dwv, vdv}, 0,
       "* Warning : \"gaps costs are converted into negative values\" \n"},
      {"match cost made positive", {"--quiet", "-C", "-5", dwv, vdv}, 0,
       "* Warning : \"match costs are converted into positive value\" \n"},
      {"missing file", {"--quiet", "/nonexistent/genome.fa"}, 1,
       "** ERROR:\n  Can't open file \"/nonexistent/genome.fa\"\n" +
           vesk_test::read_file(data_path("cli/usage_default.txt"))},
  };
  for (const noisy_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run_vesk(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  // The -O warning comes from the workers, within the dots of a default run: under --quiet
  // its lines alone remain.
  const std::vector<std::string> args = {"-O", "20", "-d", "3", data_path("pylori/g27_slice.fasta"),
                                         data_path("pylori/sjm180_slice.fasta")};
  const run_result plain = run_vesk(args), quiet = run_vesk(with(args, {"--quiet"}));
  EXPECT_EQ(quiet.out, plain.out);
  EXPECT_NE(quiet.err.find("* Warning : \"-O limit reached => increasing score threshold\" \n"), std::string::npos);
  EXPECT_EQ(quiet.err.find('.'), std::string::npos) << "progress dots under --quiet";
  const std::string plain_err = normalised_err(plain.err);
  for (const std::string& line : lines_of(quiet.err)) {
    if (line.empty()) continue;
    EXPECT_NE(plain_err.find(line), std::string::npos) << "not a line of the default run: " << line;
  }
}

// The progress line's last words, as --progress writes them at the end of the search.
const std::regex done_line(R"(search done: [0-9]+ chunks?, [0-9]+:[0-9][0-9] elapsed)");

bool is_step_message(const std::string& line) {
  return line == " grouping   ....  finished" || line == " filtering   ...  finished" ||
         line == " sorting   .....  finished";
}

TEST(ProgressE2e, AFileOrPipeGetsPlainLinesInThePlaceOfTheDots) {
  for (const run_case& c : clean_runs()) {
    SCOPED_TRACE(c.name);
    const run_result plain = run_vesk(c.args);
    const run_result progress = run_vesk(with(c.args, {"--progress"}));
    EXPECT_EQ(progress.status, 0);
    EXPECT_EQ(progress.out, plain.out);
    // No redrawing when nobody watches.
    EXPECT_EQ(progress.err.find('\r'), std::string::npos);
    // What the default run writes, without its dots and step messages ...
    std::string expected;
    for (const std::string& line : lines_of(normalised_err(plain.err)))
      if (!is_step_message(line)) expected += line + "\n";
    // ... is what --progress writes, without its lines; these runs are too short for any line
    // but the last one.
    std::string rest;
    int done_lines = 0;
    for (const std::string& line : lines_of(normalised_err(progress.err))) {
      if (std::regex_match(line, done_line))
        ++done_lines;
      else
        rest += line + "\n";
    }
    EXPECT_EQ(done_lines, 1);
    EXPECT_EQ(rest, expected);
    const std::string chunks = std::to_string(c.chunks) + (c.chunks == 1 ? " chunk," : " chunks,");
    EXPECT_NE(progress.err.find("search done: " + chunks), std::string::npos);
  }
}

TEST(ProgressE2e, WithQuietOnlyTheProgressRemains) {
  const run_result r = run_vesk({"--quiet", "--progress", "-d", "0", example_path("dwv.fasta"),
                                 example_path("vdv1.fasta")});
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = lines_of(r.err);
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_TRUE(std::regex_match(lines[0], done_line)) << lines[0];
}

// The progress part of what a terminal received: everything before the first newline, as the
// successive drawings of the line.
std::vector<std::string> drawings(const std::string& err) {
  const std::string progress = err.substr(0, err.find('\n'));
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while ((at = progress.find('\r', at)) != std::string::npos) {
    const std::size_t next = progress.find('\r', at + 1);
    pieces.push_back(progress.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = at + 1;
  }
  return pieces;
}

TEST(ProgressE2e, ATerminalGetsOneLineRedrawnInPlaceWithinItsWidth) {
  const std::string three = data_path("pylori/g27_three_records.fasta"), slice2 = data_path("pylori/sjm180_slice.fasta");
  struct terminal_case {
    const char* name;
    std::vector<std::string> args;
    int columns;
    int chunks;
  };
  const terminal_case cases[] = {
      {"virus pair, 80 columns", {"-d", "0", example_path("dwv.fasta"), example_path("vdv1.fasta")}, 80, 1},
      {"three records, 40 columns", {"-d", "3", three, slice2}, 40, 3},
      {"one strand, 132 columns", {"-r", "1", "-d", "3", three, slice2}, 132, 3},
  };
  const std::regex drawing(R"(\[chunk ([0-9]+)/([0-9]+)\] [0-9]+% done, (\?|[0-9:]+) left, [0-9:]+ elapsed.*)");
  for (const terminal_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result plain = run_vesk(c.args);
    const run_result r = vesk_test::run_vesk_on_terminal(with(c.args, {"--progress", "--quiet"}), c.columns);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, plain.out);
    const std::vector<std::string> pieces = drawings(r.err);
    ASSERT_GE(pieces.size(), 2u) << r.err;
    // The line ends once, after its last drawing.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    int last_chunk = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      SCOPED_TRACE(pieces[i]);
      EXPECT_LT(pieces[i].size(), static_cast<std::size_t>(c.columns));
      if (i + 1 == pieces.size()) {
        // Blanks cover what the drawing before had beyond it.
        std::string words = pieces[i].substr(0, pieces[i].find_last_not_of(' ') + 1);
        EXPECT_TRUE(std::regex_match(words, done_line) || std::string("search done: ").rfind(words, 0) == 0);
        EXPECT_GE(pieces[i].size(), std::min(pieces[i - 1].size(), static_cast<std::size_t>(c.columns - 1)));
        continue;
      }
      std::smatch m;
      // A narrow terminal cuts the line: the part shown is the start of a whole drawing.
      if (c.columns >= 80) {
        ASSERT_TRUE(std::regex_match(pieces[i], m, drawing));
        const int chunk = std::stoi(m[1].str());
        EXPECT_EQ(std::stoi(m[2].str()), c.chunks);
        EXPECT_GE(chunk, last_chunk);
        last_chunk = chunk;
      } else {
        EXPECT_EQ(pieces[i].rfind("[chunk ", 0), 0u);
      }
    }
  }
}

}  // namespace

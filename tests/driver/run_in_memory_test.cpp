// The whole run inside this process on file images in memory (the entry point of the search
// fuzzer): it must print what the process prints, pinned by the digests of whole runs, end as
// the process ends on every kind of failure, and leave nothing behind for the next run.
#include "driver/run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/sha256.h"
#include "support/files.h"

namespace vesk {
namespace {

std::string top_folder() { return std::string(VESK_TEST_DATA) + "/../.."; }

using vesk_test::read_text;

struct pinned_run {
  std::string out_sha256;
  std::vector<std::string> args;
};

// tests/data/digests/runs.tsv by name: the digest of standard output and the arguments.
std::map<std::string, pinned_run> pinned_runs() {
  std::map<std::string, pinned_run> runs;
  std::istringstream in(read_text(std::string(VESK_TEST_DATA) + "/digests/runs.tsv"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, err_sha256, args;
    pinned_run run;
    std::getline(fields, name, '\t');
    std::getline(fields, run.out_sha256, '\t');
    std::getline(fields, err_sha256, '\t');
    std::getline(fields, args);
    std::istringstream words(args);
    for (std::string w; words >> w;) run.args.push_back(w);
    runs[name] = run;
  }
  return runs;
}

// The images of every argument that names a file of the project, under that same name.
struct images {
  std::vector<std::string> contents;
  std::vector<memory_file> files;
};

images images_of(const std::vector<std::string>& args) {
  images m;
  m.contents.reserve(args.size());
  for (const std::string& a : args) {
    if (a.find(".fa") == std::string::npos) continue;
    m.contents.push_back(read_text(top_folder() + "/" + a));
    m.files.push_back({a, m.contents.back()});
  }
  return m;
}

TEST(RunInMemory, PrintsWhatTheProcessPrints) {
  const std::map<std::string, pinned_run> runs = pinned_runs();
  // Every format, both strands, a self comparison of several records, -S and -l.
  const char* const names[] = {"virus_d1",          "virus_d5",           "virus_lowercase_seed_d3",
                               "dwv_halves_self_d3", "two_chunks_d4",      "two_chunks_selected_d2",
                               "virus_forward_d2",  "virus_reverse_d1",   "virus_d0"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(runs.count(name), 1u);
    const pinned_run& run = runs.at(name);
    const images m = images_of(run.args);
    testing::internal::CaptureStderr();
    const memory_run r = run_in_memory(run.args, m.files);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(vesk_test::sha256_hex(r.output), run.out_sha256);
  }
}

// Each run starts from the first values of the records: an option of one run does not leak
// into the next, and the same run gives the same bytes again.
TEST(RunInMemory, RunsDoNotInheritFromEachOther) {
  const std::map<std::string, pinned_run> runs = pinned_runs();
  const pinned_run& plain = runs.at("virus_d2");
  const images m = images_of(plain.args);
  std::vector<std::string> other = {"-r", "1", "-C", "2,-3", "-p", "##-##", "-S", "1"};
  other.insert(other.end(), plain.args.begin(), plain.args.end());
  testing::internal::CaptureStderr();
  const memory_run first = run_in_memory(plain.args, m.files);
  const memory_run changed = run_in_memory(other, m.files);
  const memory_run again = run_in_memory(plain.args, m.files);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(vesk_test::sha256_hex(first.output), plain.out_sha256);
  EXPECT_NE(changed.output, first.output);
  EXPECT_EQ(again.output, first.output);
}

TEST(RunInMemory, EndsAsTheProcessWould) {
  const std::string good = ">a\nACGTACGTAAACCCGGGTTTACGTTGCA\n";
  const std::string bad_header = ">a\nAC >b\n";
  struct case_t {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message_start;  // the message begins with this
  };
  const case_t cases[] = {
      {"a run", {"-d", "3", "a.fa"}, 0, ""},
      {"help", {"-h"}, 0, "*  usage:\n"},
      {"version", {"-v"}, 0, "version 1.14\n"},
      {"a command-line error", {"-d", "9", "a.fa"}, 1,
       "** ERROR:\n  \"-d\" is followed by an integer outside the range\n*  usage:\n"},
      {"a name that is not an image", {"b.fa"}, 1, "** ERROR:\n  Can't open file \"b.fa\"\n"},
      {"an input error", {"bad.fa"}, 1, "* Error : file \"bad.fa\" : invalid header char '>' on line 2, column 4\n"},
      {"statistics that cannot be computed", {"-C", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "a.fa"}, 1,
       "* Error : \"Lambda value cannot be computed\\n\""},
      {"a chaining distance that cannot be found", {"-m", "99", "a.fa"}, 1, "* Error : a mutation rate of 99% (-m)"},
      {"a selection beyond the file", {"-S", "2", "a.fa"}, 1,
       "** ERROR:\n  selected fastachunk does not exist in\"a.fa\" file"},
      {"an output name goes to the result", {"-o", "/nonexistent/out.txt", "-d", "3", "a.fa"}, 0, ""},
  };
  const std::vector<memory_file> files = {{"a.fa", good}, {"bad.fa", bad_header}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const memory_run r = run_in_memory(c.args, files);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message.rfind(c.message_start, 0), 0u) << r.message;
    if (c.status == 0 && c.message_start.empty()) {
      EXPECT_EQ(r.output.rfind("# q. start,", 0), 0u) << r.output;
    } else {
      EXPECT_EQ(r.output, "");
    }
  }
}

}  // namespace
}  // namespace vesk

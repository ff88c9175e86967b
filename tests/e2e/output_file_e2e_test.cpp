// The -o file as a user meets it: written only when the run writes its alignments, so that a
// refused command line, a missing input or a failed run leave an existing file as it was, and
// never one of the input files, whatever name reaches it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

constexpr const char* earlier_content = "results of an earlier run\n";

// The two small inputs copied into a scratch folder, with the names a user would reach them by.
class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    write_file(query, read_file(data_path("cli/tiny.fa")));
    write_file(subject, read_file(data_path("cli/second.fa")));
    write_file(earlier, earlier_content);
    ASSERT_EQ(::link(query.c_str(), hard_link.c_str()), 0);
    ASSERT_EQ(::symlink(query.c_str(), soft_link.c_str()), 0);
    ASSERT_EQ(::mkdir(sub_folder.c_str(), 0755), 0);
  }

  scratch_folder folder;
  const std::string query = folder / "query.fa";
  const std::string subject = folder / "subject.fa";
  const std::string earlier = folder / "earlier.txt";
  const std::string hard_link = folder / "hard_link.fa";
  const std::string soft_link = folder / "soft_link.fa";
  const std::string sub_folder = folder / "sub";
};

std::string refusal(const std::string& output, const std::string& input) {
  return "* Error : the output file \"" + output + "\" (-o) is the input file \"" + input +
         "\": it would be overwritten\n";
}

TEST_F(OutputFileTest, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  const std::string query_bytes = read_file(query);
  struct case_t {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const case_t cases[] = {
      {"the same path", {"-o", query, query}, refusal(query, query)},
      {"the same path, output last", {query, "-o", query}, refusal(query, query)},
      {"another path to it", {"-o", sub_folder + "/../query.fa", query}, refusal(sub_folder + "/../query.fa", query)},
      {"a hard link", {"-o", hard_link, query}, refusal(hard_link, query)},
      {"a symbolic link", {"-o", soft_link, query}, refusal(soft_link, query)},
      {"the second file", {subject, query, "-o", hard_link}, refusal(hard_link, query)},
      {"the file read through a link", {soft_link, "-o", query}, refusal(query, soft_link)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run_vesk(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(query), query_bytes);
    EXPECT_EQ(read_file(subject), read_file(data_path("cli/second.fa")));
  }
}

// Every failure before the alignments are written leaves the named file as it was, and a new
// name is not even created.
TEST_F(OutputFileTest, AFailedRunLeavesTheFileAsItWas) {
  const std::string fresh = folder / "fresh.txt";
  struct case_t {
    const char* name;
    std::vector<std::string> args;
  };
  const case_t cases[] = {
      {"a missing input", {"-o", earlier, folder / "missing.fa"}},
      {"an option error after -o", {"-o", earlier, "-d", "9", query}},
      {"a value that is not a number", {"-o", earlier, "-e", "abc", query}},
      {"statistics that cannot be computed", {"-o", earlier, "-C", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", query}},
      {"a selection beyond the first file", {"-o", earlier, "-S", "5", query}},
      {"help", {"-o", earlier, "-h"}},
      {"a new name and a missing input", {"-o", fresh, folder / "missing.fa"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run_vesk(c.args);
    EXPECT_EQ(r.status, c.args.back() == "-h" ? 0 : 1);
    EXPECT_EQ(read_file(earlier), earlier_content);
    struct stat status;
    EXPECT_NE(::stat(fresh.c_str(), &status), 0) << "created by a failed run";
  }
}

// What the run writes into its -o file is exactly what it writes on standard output without
// -o, whatever stood in the file before; with two -o the first file is not touched.
TEST_F(OutputFileTest, TheFileReceivesWhatStandardOutputWould) {
  const run_result plain = run_vesk({"-d", "2", query, subject});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_FALSE(plain.out.empty());
  const std::string longer(plain.out.size() * 3, 'x');
  const std::string fresh = folder / "fresh.txt";
  const std::string longer_file = folder / "longer.txt";
  const std::string never = folder / "never.txt";
  struct case_t {
    const char* name;
    std::vector<std::string> args;
    std::string written;
  };
  const case_t cases[] = {
      {"a new file", {"-d", "2", query, subject, "-o", fresh}, fresh},
      {"an existing longer file", {"-d", "2", "-o", longer_file, query, subject}, longer_file},
      {"the later of two", {"-o", earlier, "-d", "2", query, subject, "--output", fresh}, fresh},
      {"the later of two, the first a new name", {"-o", never, "-d", "2", query, subject, "-o", fresh}, fresh},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(fresh.c_str());
    write_file(longer_file, longer);
    const run_result r = run_vesk(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_time_lines(r.err), without_time_lines(plain.err));
    EXPECT_EQ(read_file(c.written), plain.out);
    EXPECT_EQ(read_file(earlier), earlier_content);
    struct stat status;
    EXPECT_NE(::stat(never.c_str(), &status), 0) << "the first of two -o was created";
  }
}

TEST_F(OutputFileTest, StandardOutputCanBeNamed) {
  const run_result plain = run_vesk({"-d", "3", query, subject});
  const run_result named = run_vesk({"-d", "3", "-o", "/dev/stdout", query, subject});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, plain.out);
  EXPECT_FALSE(named.out.empty());
}

}  // namespace
}  // namespace vesk_test

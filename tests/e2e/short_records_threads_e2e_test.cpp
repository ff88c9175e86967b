// Records of the first file shorter than the smallest seed span hold no window to index: the
// run skips them with one warning and searches the others, before and after them; only a
// schedule of nothing else (-S naming one, or a file of nothing else) is an error. As records
// of the second sequence they are scanned like any other and simply give no hit.
//
// short_records.fasta: "first" (600 letters), "tiny" (10), "copy" (first with three
// substitutions) and "wee" (11).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

std::string short_records() { return data_path("search/short_records.fasta"); }

std::string skipped_warning(const std::string& file, int count, int min_span, const std::string& first, int record,
                            int letters) {
  return "* Warning : file \"" + file + "\" : " + std::to_string(count) + " record(s) shorter than the seed span (" +
         std::to_string(min_span) + " letters) skipped, first \"" + first + "\" (record " + std::to_string(record) +
         ", " + std::to_string(letters) + " letters)\n";
}

// The lines of the tabular output that begin with `prefix` (query, subject, identity, length,
// mismatches, gap openings and the four positions).
int lines_beginning(const std::string& out, const std::string& prefix) {
  std::istringstream in(out);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

int lines_naming(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    n += line.rfind(name + "\t", 0) == 0 || line.find("\t" + name + "\t") != std::string::npos;
  return n;
}

const std::string first_against_copy = "first\tcopy\t99.50\t600\t3\t0\t1\t600\t1\t600\t";
const std::string copy_against_first = "copy\tfirst\t99.50\t600\t3\t0\t1\t600\t1\t600\t";

TEST(short_records, AreSkippedWithOneWarningAndTheOthersSearched) {
  struct case_t {
    const char* name;
    std::vector<std::string> options;
    std::string warning;
  };
  const case_t cases[] = {
      {"default seeds", {}, skipped_warning(short_records(), 2, 12, "tiny", 2, 10)},
      {"forward strand only", {"-r", "0"}, skipped_warning(short_records(), 2, 12, "tiny", 2, 10)},
      {"a seed longer than one of them only", {"-p", "####-####-#"}, skipped_warning(short_records(), 1, 11, "tiny", 2, 10)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-d", "2", short_records()});
    const run_result r = run_vesk(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("is too small to be indexed"), std::string::npos);
    // Once, before the search.
    const std::size_t at = r.err.find(c.warning);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(c.warning, at + 1), std::string::npos);
    EXPECT_LT(at, r.err.find("DNA file :"));
    // Both long records were indexed, the one after the short record too, and each was found
    // in the other at its place in the file.
    EXPECT_EQ(lines_beginning(r.out, first_against_copy), 1) << r.out;
    EXPECT_EQ(lines_beginning(r.out, copy_against_first), 1) << r.out;
    EXPECT_EQ(lines_naming(r.out, "tiny"), 0);
    EXPECT_EQ(lines_naming(r.out, "wee"), 0);
  }
}

// -S keeps the error for a short record it selects, and reaches the records after one.
TEST(short_records, SelectedOneIsAnErrorAndTheOthersCanBeSelected) {
  const run_result tiny = run_vesk({"-S", "2", "-d", "2", short_records()});
  EXPECT_EQ(tiny.status, 1);
  EXPECT_EQ(tiny.out, "");
  EXPECT_EQ(tiny.err.rfind("** ERROR:\n  selected query chunk \"" + short_records() +
                               "\" is too small to be indexed, please change the seed with the -p ##-# parameter\n",
                           0),
            0u)
      << tiny.err;

  const run_result copy = run_vesk({"-S", "3", "-d", "2", short_records()});
  ASSERT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.err.find("record(s) shorter"), std::string::npos);
  EXPECT_EQ(lines_beginning(copy.out, copy_against_first), 1) << copy.out;
}

// In the second file they are scanned as chunks of their own: the records after them keep
// their names and positions, and no warning is given.
TEST(short_records, InTheSecondFileAreScannedLikeAnyOther) {
  const run_result r = run_vesk({"-d", "2", data_path("search/first_record.fasta"), short_records()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("record(s) shorter"), std::string::npos);
  EXPECT_EQ(lines_beginning(r.out, first_against_copy), 1) << r.out;
  EXPECT_EQ(lines_beginning(r.out, "first\tfirst\t100.00\t600\t0\t0\t1\t600\t1\t600\t"), 1) << r.out;
}

}  // namespace
}  // namespace vesk_test

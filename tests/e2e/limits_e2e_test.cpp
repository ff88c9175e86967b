// Inputs and options at the edges of what vesk takes, run end to end: the most seeds of a
// heavy weight, a header of a megabyte, a file of nothing but N, a file of nothing but
// lower-case letters under -l. Each must run to a normal end with what its letters allow, and
// its reports must stay numbers. The heavy limits (many records, a long record) are in
// limits_heavy_e2e_test.cpp.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/generated.h"
#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

std::string random_letters(unsigned seed, std::size_t n) {
  std::mt19937 rng(seed);
  return vesk_test::random_letters(rng, n);
}

bool has_no_undefined_number(const std::string& err) {
  for (const char* bad : {"nan", "inf", "-nan"})
    if (err.find(bad) != std::string::npos) return false;
  return true;
}

// The heaviest seed weight the command line accepts: 30 bits. Its key list is sized to the
// chunk, not to the 2^30 keys, so 32 of them fit beside the sanitizer builds.
constexpr int heaviest_tested_weight = 30;

// 32 seeds, each of the weight above, with spans from weight / 2 to weight / 2 + 31: the
// copy of 1500 letters planted in the second file is found whole, at its place.
TEST(limits, ThirtyTwoSeedsOfTheHeaviestTestedWeightFindAPlantedCopy) {
  scratch_folder folder;
  const std::string query = random_letters(5, 3000);
  const std::string subject = random_letters(6, 3000) + query.substr(1000, 1500) + random_letters(7, 1500);
  write_file(folder / "query.fa", fasta_record("query", query));
  write_file(folder / "subject.fa", fasta_record("subject", subject));
  const int sharps = heaviest_tested_weight / 2;
  std::string patterns;
  for (int i = 0; i < 32; ++i) {
    const std::string half(static_cast<std::size_t>(sharps / 2), '#');
    patterns += (i ? "," : "") + half + std::string(static_cast<std::size_t>(i), '-') +
                std::string(static_cast<std::size_t>(sharps - sharps / 2), '#');
  }
  const run_result r = run_vesk({"-d", "2", "-p", patterns, folder / "query.fa", folder / "subject.fa"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string weight = " weight = " + std::to_string(heaviest_tested_weight) + " bits";
  EXPECT_NE(r.err.find("seed[31]: pattern = "), std::string::npos);
  EXPECT_EQ(r.err.find("seed[32]"), std::string::npos);
  std::istringstream report(r.err);
  int seeds = 0;
  for (std::string line; std::getline(report, line);)
    if (line.find("seed[") != std::string::npos) seeds += line.find(weight) != std::string::npos;
  EXPECT_EQ(seeds, 32);
  EXPECT_EQ(planted_copies(tabular_alignments(r.out), "query", "subject", 1001, 2500, 3001), 1) << r.out;
}

// A header of 2^20 characters, blanks and tabs among them: the name keeps its first 1024
// characters, blanks and tabs as underscores, as the first and as the second file.
TEST(limits, HeaderOfAMegabyteNamesItsRecordByItsFirst1024Characters) {
  scratch_folder folder;
  std::string header;
  for (int i = 0; header.size() < (1u << 20); ++i) header += i % 7 == 3 ? (i % 2 ? ' ' : '\t') : "abcdefghij"[i % 10];
  std::string name = header.substr(0, 1024);
  for (char& c : name)
    if (c == ' ' || c == '\t') c = '_';
  const std::string letters = random_letters(3, 600);
  write_file(folder / "long_header.fa", fasta_record(header, letters));
  write_file(folder / "plain.fa", fasta_record("plain", letters));

  struct case_t {
    const char* name;
    std::vector<std::string> files;
    std::string query, subject;
  };
  const case_t cases[] = {
      {"first file", {folder / "long_header.fa", folder / "plain.fa"}, name, "plain"},
      {"second file", {folder / "plain.fa", folder / "long_header.fa"}, "plain", name},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "2", "-r", "0"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const run_result r = run_vesk(args);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
    const auto lines = tabular_alignments(r.out);
    ASSERT_FALSE(lines.empty());
    // The whole record against its copy, under the names it was given.
    EXPECT_EQ(lines[0].query(), c.query);
    EXPECT_EQ(lines[0].subject(), c.subject);
    EXPECT_EQ(std::vector<std::string>(lines[0].fields.begin() + 2, lines[0].fields.begin() + 10),
              (std::vector<std::string>{"100.00", "600", "0", "0", "1", "600", "1", "600"}));
  }
}

// Nothing but N, or nothing but lower-case letters under -l: no window may seed, so the run
// ends normally without an alignment, and its reports hold numbers only.
TEST(limits, LettersThatCannotSeedGiveANormalEmptyRun) {
  scratch_folder folder;
  const std::string letters = random_letters(4, 3000);
  std::string lower = letters + letters;  // a repeat that seeds as soon as the letters may
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  write_file(folder / "all_n.fa", fasta_record("all_n", std::string(6000, 'N')));
  write_file(folder / "lower.fa", fasta_record("lower", lower));
  write_file(folder / "upper.fa", fasta_record("upper", letters));

  struct case_t {
    const char* name;
    std::vector<std::string> args;
    bool alignments;
  };
  const case_t cases[] = {
      {"all N, compared with itself", {folder / "all_n.fa"}, false},
      {"all N against letters", {folder / "all_n.fa", folder / "upper.fa"}, false},
      {"letters against all N", {folder / "upper.fa", folder / "all_n.fa"}, false},
      {"lower case under -l, with itself", {"-l", folder / "lower.fa"}, false},
      {"lower case under -l, against upper case", {"-l", folder / "lower.fa", folder / "upper.fa"}, false},
      {"upper case under -l against lower case", {"-l", folder / "upper.fa", folder / "lower.fa"}, false},
      // Without -l the lower-case letters seed like any other: the repeat is found.
      {"lower case without -l", {folder / "lower.fa"}, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tabular_alignments(r.out).empty(), !c.alignments) << r.out;
    EXPECT_TRUE(has_no_undefined_number(without_time_lines(r.err))) << r.err;
  }
}

}  // namespace
}  // namespace vesk_test

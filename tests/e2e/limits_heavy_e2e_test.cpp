// The heavy limits of the input, run end to end on the release build only (label e2e_heavy:
// the sanitizer trees leave them out, they take tens of seconds there): 100 000 records on
// either side, and a record of 20 million letters as the second and as the first file. Each
// input carries a copy planted at a known place, which the run must report at that place. The
// memory these take, and the same runs on a 200 million letter record, are measured by
// bench/limits.sh (bench/README.md).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "e2e/generated.h"
#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

std::string record_name(char prefix, int k) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%06d", prefix, k);
  return name;
}

class HeavyLimits : public testing::Test {
 protected:
  void SetUp() override { write_file(folder / "query.fa", fasta_record("query", query)); }

  scratch_folder folder;
  std::mt19937 rng{11};
  const std::string query = random_letters(rng, 3000);
};

// 100 000 records of 30 letters as the second file, one of them carrying 300 letters of the
// query: found in that record, at its place in it.
TEST_F(HeavyLimits, HundredThousandRecordsInTheSecondFile) {
  std::string records;
  for (int k = 1; k <= 100000; ++k)
    records += fasta_record(record_name('r', k), k == 77777 ? random_letters(rng, 20) + query.substr(500, 300) +
                                                            random_letters(rng, 20)
                                                      : random_letters(rng, 30));
  write_file(folder / "records.fa", records);
  const run_result r = run_vesk({"-d", "2", folder / "query.fa", folder / "records.fa"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(planted_copies(tabular_alignments(r.out), "query", "r077777", 501, 800, 21), 1) << r.out.substr(0, 2000);
}

// 100 000 records in the first file, all but one shorter than the seed span: they are skipped
// with one warning counting them, and the one long record is searched.
TEST_F(HeavyLimits, HundredThousandRecordsInTheFirstFileMostlyTooShort) {
  std::string records;
  for (int k = 1; k <= 100000; ++k)
    records += fasta_record(record_name('s', k), k == 88888 ? query.substr(1000, 400) : random_letters(rng, 8));
  write_file(folder / "records.fa", records);
  const run_result r = run_vesk({"-d", "2", folder / "records.fa", folder / "query.fa"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("* Warning : file \"" + folder / "records.fa" +
                       "\" : 99999 record(s) shorter than the seed span (12 letters) skipped, first \"s000001\" "
                       "(record 1, 8 letters)\n"),
            std::string::npos);
  EXPECT_EQ(planted_copies(tabular_alignments(r.out), "s088888", "query", 1, 400, 1001), 1) << r.out;
}

// One record of 20 million letters, 2 000 of them copied into the query 3 000 letters before
// its end: found there as the second file (scanned) and as the first (indexed, one strand).
TEST_F(HeavyLimits, RecordOfTwentyMillionLetters) {
  constexpr long length = 20000000;
  const std::string letters = random_letters(rng, static_cast<std::size_t>(length));
  const long copy_begin = length - 5000;  // 0-based
  write_file(folder / "large.fa", fasta_record("large", letters));
  write_file(folder / "copy.fa", fasta_record("copy", letters.substr(static_cast<std::size_t>(copy_begin), 2000)));

  const run_result second = run_vesk({"-d", "2", folder / "copy.fa", folder / "large.fa"});
  ASSERT_EQ(second.status, 0) << second.err.substr(0, 2000);
  EXPECT_EQ(planted_copies(tabular_alignments(second.out), "copy", "large", 1, 2000, copy_begin + 1), 1);

  const run_result first = run_vesk({"-d", "2", "-r", "0", folder / "large.fa", folder / "copy.fa"});
  ASSERT_EQ(first.status, 0) << first.err.substr(0, 2000);
  EXPECT_EQ(planted_copies(tabular_alignments(first.out), "large", "copy", copy_begin + 1, copy_begin + 2000, 1), 1);
}

}  // namespace
}  // namespace vesk_test

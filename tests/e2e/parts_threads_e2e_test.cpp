// A first file searched in parts: --chunks A-B must print exactly the records that the run over
// every record prints for records A to B, with that run's thresholds and E-values, on both
// strands; ranges out of bounds or malformed, and the options a part cannot honour, are
// command-line errors with status 1. The merge of the parts is shard_merge_e2e_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

std::string three_records() { return data_path("pylori/g27_three_records.fasta"); }
std::string sjm180() { return data_path("pylori/sjm180_slice.fasta"); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The record lines of -d 2 whose query (first column) is one of `names`, in output order.
std::vector<std::string> rows_of_queries(const std::string& out, const std::set<std::string>& names) {
  std::vector<std::string> rows;
  for (const std::string& line : lines_of(out)) {
    if (line.empty() || line[0] == '#') continue;
    if (names.count(line.substr(0, line.find('\t')))) rows.push_back(line);
  }
  return rows;
}

// The full names of the three records, as -d 2 prints them.
const std::vector<std::string> record_names = {"G27_100001-123000_part_1_of_the_G27_slice",
                                               "G27_123001-151000_part_2_of_the_G27_slice",
                                               "G27_151001-180000_part_3_of_the_G27_slice"};

struct range_case {
  int first, last;
};

struct input_case {
  const char* name;
  bool self;  // the first file compared with itself
};

class chunk_ranges : public ::testing::TestWithParam<input_case> {};

TEST_P(chunk_ranges, PrintTheFullRunsRecordsOfTheirRecords) {
  const input_case input = GetParam();
  std::vector<std::string> files = {three_records()};
  if (!input.self) files.push_back(sjm180());
  // The default order keeps the first-file records apart, so a range's rows are the full
  // run's rows of those records in the same order; -s 0 sorts by score across records, where
  // only the set is promised.
  for (const char* sort : {"70", "0"}) {
    std::vector<std::string> args = {"-d", "2", "-s", sort};
    args.insert(args.end(), files.begin(), files.end());
    const run_result full = run_vesk(args);
    ASSERT_EQ(full.status, 0) << full.err;
    for (const range_case range : {range_case{1, 1}, {2, 2}, {3, 3}, {1, 2}, {2, 3}, {1, 3}}) {
      const std::string text = std::to_string(range.first) + "-" + std::to_string(range.last);
      SCOPED_TRACE(std::string(input.name) + " -s " + sort + " --chunks " + text);
      std::vector<std::string> part_args = {"--chunks", text};
      part_args.insert(part_args.end(), args.begin(), args.end());
      const run_result part = run_vesk(part_args);
      ASSERT_EQ(part.status, 0) << part.err;
      EXPECT_EQ(lines_of(part.out).at(0), lines_of(full.out).at(0)) << "the header line";
      std::set<std::string> names(record_names.begin() + range.first - 1, record_names.begin() + range.last);
      std::vector<std::string> expected = rows_of_queries(full.out, names);
      std::vector<std::string> got = rows_of_queries(part.out, {record_names.begin(), record_names.end()});
      ASSERT_FALSE(expected.empty());
      if (std::string(sort) == "0") {
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
      }
      EXPECT_EQ(got, expected);
      EXPECT_NE(part.err.find(", 3 chunk(s), searched chunks: " + text + " (overall size : 80000 bp"),
                std::string::npos)
          << part.err;
      EXPECT_EQ(part.err.find("-S 0 parameter"), std::string::npos) << "not every record is searched";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(inputs, chunk_ranges,
                         ::testing::Values(input_case{"two files", false}, input_case{"one file", true}),
                         [](const auto& info) { return info.param.self ? "OneFile" : "TwoFiles"; });

struct refusal_case {
  std::vector<std::string> options;
  std::string message;  // the line after "** ERROR:"
};

TEST(chunk_ranges, OutOfBoundsOrMalformedRangesAreRefused) {
  const std::string file = three_records();
  const std::vector<refusal_case> cases = {
      {{"--chunks", "2-4"},
       "records 2-4 of --chunks do not exist: the first file \"" + file + "\" has 3 records: please check --chunks"},
      {{"--chunks", "4-4"},
       "records 4-4 of --chunks do not exist: the first file \"" + file + "\" has 3 records: please check --chunks"},
      {{"--chunks", "0-1"}, "\"--chunks\" is followed by a range that is not 1 <= first <= last"},
      {{"--chunks", "3-2"}, "\"--chunks\" is followed by a range that is not 1 <= first <= last"},
      {{"--chunks", "2"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", "1-"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", "1-2x"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", "-1-2"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", " 1-2"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", "1-+2"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", "1-99999999999"}, "\"--chunks\" is followed by a range that is not 1 <= first <= last"},
      {{"--chunks", "1-99999999999999999999"}, "\"--chunks\" is not followed by a range <int>-<int> of first-file records"},
      {{"--chunks", "1-2", "-S", "1"},
       "\"--chunks\" and \"-S\" cannot be used together: -S searches one record with its own statistics, "
       "--chunks a range with the whole file's"},
      {{"--chunks", "1-2", "-O", "5"}, "\"--chunks\" and \"-O\" cannot be used together: give -O to the --merge of the parts"},
      {{"--format", "shard", "-S", "2"},
       "\"--format shard\" and \"-S\" cannot be used together: a shard holds records searched with the whole file's "
       "statistics, give --chunks n-n"},
      {{"--format", "shard", "--summary", "s.tsv"},
       "\"--format shard\" and \"--dotplot/--summary\" cannot be used together: give them to the --merge of the parts"},
      {{"--merge", "x", "--chunks", "1-1"},
       "\"--merge\" cannot be used with --chunks, -S or --format shard: it merges the parts of a run over every record"},
  };
  for (const refusal_case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(file);
    args.push_back(sjm180());
    SCOPED_TRACE(c.options[1]);
    const run_result r = run_vesk(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("** ERROR:\n  " + c.message + "\n*  usage:"), std::string::npos) << r.err;
  }
}

// The summary of a part: the full run's lines of its records, and a last line over the letters
// of its records only.
TEST(chunk_ranges, TheSummaryOfAPartCoversItsRecords) {
  const std::string full_path = ::testing::TempDir() + "parts_e2e_full_summary.tsv";
  const std::string part_path = ::testing::TempDir() + "parts_e2e_part_summary.tsv";
  ASSERT_EQ(run_vesk({"--quiet", "--summary", full_path, three_records(), sjm180()}).status, 0);
  ASSERT_EQ(run_vesk({"--quiet", "--chunks", "2-3", "--summary", part_path, three_records(), sjm180()}).status, 0);
  const std::vector<std::string> full = lines_of(read_file(full_path)), part = lines_of(read_file(part_path));
  ASSERT_EQ(full.size(), 5u);
  ASSERT_EQ(part.size(), 4u);
  EXPECT_EQ(part[0], full[0]);
  EXPECT_EQ(part[1], full[2]);
  EXPECT_EQ(part[2], full[3]);
  EXPECT_EQ(part[3].substr(0, part[3].find('\t', part[3].find('\t') + 1)), three_records() + "\t" + sjm180());
  EXPECT_NE(part[3].find("\t57000\t80000\t"), std::string::npos) << part[3];
}

// A record too short to index is skipped by a part as by the run over every record, with the
// warning that counts the part's own short records; a part of nothing but short records is an
// empty part, not an error, unless no record of the whole file can be indexed.
TEST(chunk_ranges, RecordsTooShortToIndexAreSkippedInAPartAsInTheWholeRun) {
  const std::string file = ::testing::TempDir() + "parts_e2e_short_records.fasta";
  std::ofstream(file) << ">short\nACG\n>long\nACGTAGCTAGCTAGCATCGATCGACTAGCTACGATCGA\n>short_too\nACG\n";
  const std::string all_short = ::testing::TempDir() + "parts_e2e_all_short.fasta";
  std::ofstream(all_short) << ">a\nACG\n>b\nACGT\n";
  struct short_case {
    std::string file;
    const char* range;
    int status;
    int skipped;  // short records named by the warning; 0: no warning
  };
  const short_case cases[] = {{file, "2-3", 0, 1}, {file, "3-3", 0, 1}, {file, "2-2", 0, 0}, {file, "1-3", 0, 2},
                              {all_short, "1-2", 1, 0}, {all_short, "2-2", 1, 0}};
  for (const short_case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.range);
    const run_result r = run_vesk({"--chunks", c.range, c.file, example_path("dwv.fasta")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.find("is too small to be indexed") != std::string::npos, c.status == 1) << r.err;
    std::string warning = std::to_string(c.skipped);
    warning += " record(s) shorter than the seed span";
    EXPECT_EQ(r.err.find(warning) != std::string::npos, c.skipped > 0) << r.err;
  }
}

}  // namespace
}  // namespace vesk_test

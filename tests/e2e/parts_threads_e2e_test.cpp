// A first file searched in parts: --chunks A-B must print exactly the records that the run over
// every record prints for records A to B, and the shards of such parts, merged, must give that
// run's bytes in every format and for every kind of sort code. What cannot be reproduced (the
// -O limit reached over the whole file, shards of other files or options, records missing or
// given twice) must be refused with a message and status 1, never printed as a result.
#include <gtest/gtest.h>
#include <unistd.h>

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

// Names of this process alone: test programs run at once, and other trees may share the folder.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "parts_e2e_" + std::to_string(::getpid()) + "_" + name;
}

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

// The shards of the given ranges, each written with --format shard and the options.
std::vector<std::string> write_shards(const std::vector<std::string>& options, const std::vector<std::string>& ranges,
                                      const std::string& tag) {
  std::vector<std::string> paths;
  for (const std::string& range : ranges) {
    const std::string path = temp_path(tag + "_" + range + ".shard");
    std::vector<std::string> args = {"--quiet", "--chunks", range, "--format", "shard", "-o", path};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(three_records());
    args.push_back(sjm180());
    const run_result r = run_vesk(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    paths.push_back(path);
  }
  return paths;
}

run_result merge(const std::vector<std::string>& shards, const std::vector<std::string>& options,
                 const std::string& second = sjm180()) {
  std::vector<std::string> args;
  for (const std::string& s : shards) {
    args.push_back("--merge");
    args.push_back(s);
  }
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(three_records());
  args.push_back(second);
  return run_vesk(args);
}

run_result single(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(three_records());
  args.push_back(sjm180());
  return run_vesk(args);
}

TEST(shard_merge, GivesTheSingleRunsBytesForEverySortKindAndFormat) {
  // 70 (the default) groups by first-file record; 0 and 52 merge records of different
  // first-file records by key; 4 and 86 sort the whole list once more at the end. Every format
  // for one code of each kind, the full format for the others.
  const std::vector<std::string> all_formats = {"positions", "full", "tabular", "light", "bed",   "psl",
                                                "paf",       "sam",  "maf",     "blast6", "bed6"};
  const std::vector<std::string> full_only = {"full"};
  struct sort_case {
    std::string code;
    const std::vector<std::string>& formats;
  };
  for (const sort_case& sort : {sort_case{"70", all_formats}, {"0", full_only}, {"4", full_only},
                                {"52", full_only}, {"86", all_formats}}) {
    // Given out of order: the merge orders the shards by their records.
    const std::vector<std::string> shards = write_shards({"-s", sort.code}, {"3-3", "1-1", "2-2"}, "s" + sort.code);
    for (const std::string& format : sort.formats) {
      SCOPED_TRACE("-s " + sort.code + " --format " + format);
      // The options in the same order as the single run's, so that SAM's @PG lines agree too.
      const run_result merged = merge(shards, {"--quiet", "-s", sort.code, "--format", format});
      const run_result one = single({"-s", sort.code, "--format", format});
      ASSERT_EQ(merged.status, 0) << merged.err;
      EXPECT_EQ(merged.err, "");
      ASSERT_GT(one.out.size(), 1000u);
      EXPECT_TRUE(merged.out == one.out) << "the merged output differs from the single run's";
    }
  }
}

TEST(shard_merge, LimitsAndOverviewsApplyToTheMergedOutput) {
  const std::vector<std::string> shards = write_shards({}, {"1-2", "3-3"}, "limits");
  // -O 2000 is never reached by the candidates of this pair: the merge applies it as the
  // single run does, to the records written.
  for (const std::string limit : {"2000", "1500"}) {
    SCOPED_TRACE("-O " + limit);
    const run_result merged = merge(shards, {"-O", limit, "-d", "2"});
    const run_result one = single({"-O", limit, "-d", "2"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, one.out);
  }
  // A shard of every record is the run itself: under the same -O its raised thresholds are the
  // single run's, and the merge writes that run's records.
  {
    const std::string whole = temp_path("whole_limited.shard");
    ASSERT_EQ(run_vesk({"--quiet", "-O", "300", "--format", "shard", "-o", whole, three_records(), sjm180()}).status, 0);
    const run_result merged = merge({whole}, {"-O", "300", "-d", "2"});
    const run_result one = single({"-O", "300", "-d", "2"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, one.out);
    const run_result other_limit = merge({whole}, {"-O", "2000", "-d", "2"});
    EXPECT_EQ(other_limit.status, 1);
    EXPECT_NE(other_limit.err.find("reached its own -O limit"), std::string::npos) << other_limit.err;
  }
  const std::string merged_summary = temp_path("merged_summary.tsv"), single_summary = temp_path("single_summary.tsv");
  ASSERT_EQ(merge(shards, {"--summary", merged_summary}).status, 0);
  ASSERT_EQ(single({"--summary", single_summary}).status, 0);
  const std::string summary = read_file(single_summary);
  EXPECT_NE(summary.find(record_names[2]), std::string::npos);
  EXPECT_EQ(read_file(merged_summary), summary);
}

TEST(shard_merge, RefusesWhatItCannotReproduce) {
  const std::vector<std::string> parts = write_shards({}, {"1-1", "2-2", "3-3", "2-3"}, "refusals");
  const std::string truncated = temp_path("truncated.shard");
  {
    const std::string whole = read_file(parts[2]);
    std::ofstream(truncated) << whole.substr(0, whole.size() / 2);
  }
  const std::string empty = temp_path("empty.shard");
  std::ofstream(empty).flush();
  const std::vector<std::string> other_sort = write_shards({"-s", "0"}, {"1-3"}, "other_sort");
  const std::vector<std::string> other_evalue = write_shards({"-E", "1"}, {"1-3"}, "other_evalue");

  // With -O 300 the single run does raise its threshold: refusing is the only exact answer.
  const run_result limited = run_vesk({"-O", "300", three_records(), sjm180()});
  ASSERT_NE(limited.err.find("-O limit reached"), std::string::npos);

  struct refusal {
    const char* what;
    std::vector<std::string> shards;
    std::vector<std::string> options;
    std::string message;
  };
  const std::vector<refusal> cases = {
      {"a record missing", {parts[0], parts[2]}, {}, "* Error : no shard holds the first-file records 2-2: the merge needs every record once\n"},
      {"the last records missing", {parts[0]}, {}, "* Error : no shard holds the first-file records 2-3: the merge needs every record once\n"},
      {"a record twice", {parts[0], parts[1], parts[3]}, {},
       "* Error : the shard \"" + parts[3] + "\" (records 2-3) overlaps another shard: the merge needs every record once\n"},
      {"a shard cut short", {parts[0], parts[1], truncated}, {}, "is not a complete vesk shard file: line "},
      {"an empty file", {empty}, {}, "* Error : \"" + empty + "\" is not a complete vesk shard file: line 1 is missing (the file is empty)\n"},
      {"a FASTA file", {sjm180()}, {},
       "* Error : \"" + sjm180() + "\" is not a complete vesk shard file: line 1 is not the header"},
      {"no such file", {temp_path("none.shard")}, {}, "* Error : cannot open the shard file \"" + temp_path("none.shard") + "\": No such file or directory\n"},
      {"another sort code", other_sort, {},
       "* Error : the shard \"" + other_sort[0] + "\" was sorted with -s 0, not with -s 70: give the merge the -s of the parts\n"},
      {"another E-value limit", other_evalue, {},
       "* Error : the shard \"" + other_evalue[0] + "\" was searched with other costs, -L or -E (lambda, K or the score "
       "threshold differ): give the merge the options of the parts\n"},
      {"another strand choice", {parts[0], parts[3]}, {"-r", "0"},
       "* Error : the shard \"" + parts[0] + "\" searched with -r 2, not with -r 0: give the merge the -r of the parts\n"},
      {"the -O limit of the whole run", {parts[0], parts[3]}, {"-O", "300"},
       "* Error : the run over every record would reach the -O limit of 300 ("},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result r = merge(c.shards, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const run_result other_file = merge({parts[0], parts[3]}, {}, three_records());
  EXPECT_EQ(other_file.status, 1);
  EXPECT_NE(other_file.err.find("was written for a second file of 1 records and 80000 letters, not this one of 3 and 80000"),
            std::string::npos)
      << other_file.err;
}

}  // namespace
}  // namespace vesk_test

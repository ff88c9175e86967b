// The shards of parts of a first file (--chunks A-B --format shard), merged, must give the
// bytes of the run over every record in every format and for every kind of sort code; what
// cannot be reproduced (the -O limit reached over the whole file, shards of other files or
// options, records missing or given twice, a shard cut short) must be refused with a message
// and status 1, never printed as a result. The searches of the parts run under
// ThreadSanitizer in parts_threads_e2e_test; the merge itself runs on one thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

std::string three_records() { return data_path("pylori/g27_three_records.fasta"); }
std::string sjm180() { return data_path("pylori/sjm180_slice.fasta"); }

// Names of this process alone: test programs run at once, and other trees may share the folder.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "shard_merge_e2e_" + std::to_string(::getpid()) + "_" + name;
}

const std::string third_record_name = "G27_151001-180000_part_3_of_the_G27_slice";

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
  EXPECT_NE(summary.find(third_record_name), std::string::npos);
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
  const std::vector<std::string> other_mutations = write_shards({"-m", "30"}, {"1-3"}, "other_mutations");
  const std::vector<std::string> other_lambda = write_shards({"-L", "0.2,0.1"}, {"1-3"}, "other_lambda");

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
       "* Error : the shard \"" + other_evalue[0] +
           "\" was searched with evalue=1 where this merge has evalue=10: give the merge the options of the parts\n"},
      {"another mutation rate", other_mutations, {},
       "* Error : the shard \"" + other_mutations[0] +
           "\" was searched with mutations=30 where this merge has mutations=25: give the merge the options of the parts\n"},
      {"other lambda and K", other_lambda, {},
       "* Error : the shard \"" + other_lambda[0] + "\" was searched with another lambda, K or score threshold (other "
       "costs, or -L): give the merge the options of the parts\n"},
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

// A shard that cannot be written whole is a failure, never a shard the merge would take for
// a part without records.
TEST(shard_merge, AFailedWriteOfTheShardEndsWithStatusOne) {
  const run_result r = run_vesk({"--quiet", "--chunks", "1-3", "--format", "shard", "-o", "/dev/full", three_records(), sjm180()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "* Error : the shard could not be written completely (write error on the output)\n");
}

// The shards are the merge's inputs: an -o naming one is refused before anything is written,
// and the shard keeps its bytes.
TEST(shard_merge, AnOutputThatIsOneOfTheShardsIsRefused) {
  const std::vector<std::string> shards = write_shards({}, {"1-1", "2-3"}, "output_is_shard");
  const std::string before = read_file(shards[1]);
  const run_result r = merge(shards, {"-o", shards[1]});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "* Error : the output file \"" + shards[1] + "\" (-o) is the input file \"" + shards[1] +
                       "\": it would be overwritten\n");
  EXPECT_EQ(read_file(shards[1]), before);
  for (const std::string& path : shards) std::remove(path.c_str());
}

}  // namespace
}  // namespace vesk_test

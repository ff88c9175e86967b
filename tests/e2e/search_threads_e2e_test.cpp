// Whole searches from the command line: what the virus pair and the lambda genome give on each
// strand, with one and several chunks, and that the output never depends on thread timing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

// One line of the light tabular format (-d 3): 1-based positions, lengths, strand.
struct light_row {
  long q_start, q_end, s_start, s_end, q_len, s_len;
  char strand;
};

std::vector<light_row> light_rows(const std::string& out) {
  std::vector<light_row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    light_row r{};
    f >> r.q_start >> r.q_end >> r.s_start >> r.s_end >> r.q_len >> r.s_len >> r.strand;
    rows.push_back(r);
  }
  return rows;
}

std::string dwv() { return example_path("dwv.fasta"); }
std::string vdv() { return example_path("vdv1.fasta"); }
std::string lambda() { return data_path("search/lambda_virus.fasta"); }

TEST(search, VirusPairFindsItsLongForwardSimilarity) {
  run_result r = run_vesk({"-d", "3", dwv(), vdv()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<light_row> rows = light_rows(r.out);
  ASSERT_FALSE(rows.empty());
  // The two genomes are colinear relatives: the best alignment is on the forward strand and
  // spans most of both.
  long longest = 0;
  char strand = '?';
  for (const light_row& row : rows)
    if (row.q_len > longest) {
      longest = row.q_len;
      strand = row.strand;
    }
  EXPECT_GT(longest, 5000);
  EXPECT_EQ(strand, 'f');
  EXPECT_EQ(r.out.substr(0, 2), "# ");
  EXPECT_NE(r.err.find("  # align. detected  =   f:"), std::string::npos);
}

TEST(search, StrandSelection) {
  struct strand_case {
    const char* option;
    bool forward, reverse;
  };
  for (strand_case c : {strand_case{"0", true, false}, strand_case{"1", false, true},
                        strand_case{"2", true, true}}) {
    SCOPED_TRACE(std::string("-r ") + c.option);
    run_result r = run_vesk({"-d", "3", "-r", c.option, lambda(), dwv()});
    ASSERT_EQ(r.status, 0) << r.err;
    bool seen_f = false, seen_r = false;
    for (const light_row& row : light_rows(r.out)) {
      seen_f |= row.strand == 'f';
      seen_r |= row.strand == 'r';
    }
    EXPECT_EQ(seen_f, c.forward);
    EXPECT_EQ(seen_r, c.reverse);
  }
}

TEST(search, VirusPairOnBothStrandsFindsEachStrandsShare) {
  run_result forward = run_vesk({"-d", "3", "-r", "0", dwv(), vdv()});
  run_result both = run_vesk({"-d", "3", dwv(), vdv()});
  ASSERT_EQ(forward.status, 0);
  ASSERT_EQ(both.status, 0);
  std::vector<light_row> f_rows = light_rows(forward.out), b_rows = light_rows(both.out);
  int b_forward = 0;
  for (const light_row& row : b_rows) b_forward += row.strand == 'f';
  EXPECT_EQ(b_forward, static_cast<int>(f_rows.size()));
}

TEST(search, SelfComparisonKeepsEachPairOnceAndNeverTheIdentity) {
  run_result r = run_vesk({"-d", "3", lambda()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const light_row& row : light_rows(r.out)) {
    // Forward pairs have their first copy before the second; no alignment of a region with
    // itself is reported.
    if (row.strand == 'f') {
      EXPECT_LT(row.q_start, row.s_start);
    }
    EXPECT_FALSE(row.strand == 'f' && row.q_start == row.s_start && row.q_end == row.s_end);
  }
  EXPECT_NE(r.err.find("the -S 0 parameter enumerates all the first file chunks"), std::string::npos);
}

TEST(search, SelectedChunkPrintsTheProgressStepsInOrder) {
  run_result r = run_vesk({"-S", "1", "-d", "0", lambda(), dwv()});
  ASSERT_EQ(r.status, 0) << r.err;
  const char* steps[] = {"\n\n grouping   ....  ", "finished\n", " filtering   ...  ", "finished\n",
                         " sorting   .....  ", "finished\n"};
  std::size_t at = 0;
  for (const char* step : steps) {
    std::size_t found = r.err.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing " << step;
    at = found + std::string(step).size();
  }
  EXPECT_EQ(r.err.find("the -S 0 parameter"), std::string::npos);
  // One strand pair of counters only with a selected chunk.
  std::size_t first_block = r.err.find("# keys removed");
  EXPECT_EQ(r.err.find("# keys removed", first_block + 1), std::string::npos);
}

TEST(search, MultiRecordFirstFileSearchesEveryChunk) {
  run_result r = run_vesk({"-d", "2", data_path("search/dwv_halves.fasta"), vdv()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("dwv_first_half\t"), std::string::npos);
  EXPECT_NE(r.out.find("dwv_second_half\t"), std::string::npos);
  // Grouped by first-file chunk (default sort): every first-half line precedes every second-half line.
  EXPECT_LT(r.out.rfind("dwv_first_half\t"), r.out.find("dwv_second_half\t"));
}

TEST(search, TwoRunsGiveTheSameBytes) {
  struct run_case {
    std::vector<std::string> args;
  };
  for (const run_case& c : {run_case{{"-d", "1", lambda()}}, run_case{{"-d", "5", dwv(), vdv()}},
                            run_case{{"-c", "1", "-d", "2", lambda(), dwv()}}}) {
    SCOPED_TRACE(c.args.back());
    run_result a = run_vesk(c.args), b = run_vesk(c.args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(without_time_lines(a.err), without_time_lines(b.err));
  }
}

TEST(search, ChunkTooSmallToBeIndexed) {
  run_result r = run_vesk({"-p", "######----------", data_path("search/short.fasta"), dwv()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\" is too small to be indexed, please change the seed with the -p ##-# parameter\n"),
            std::string::npos);
}

}  // namespace
}  // namespace vesk_test

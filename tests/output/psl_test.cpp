/*
 * Checks that the blocks collected from an alignment record are the runs of pair columns met when
 * the record is walked, and that the written columns follow from those blocks. Each test gives the
 * fixture two sequences and a record of tuples, moves the record's borders where it needs to, and
 * collects the blocks. Where the columns matter too, the same record is walked with the same
 * scoring and letter codes into a sink that lists them one by one. The last test joins both views
 * on seeded random records by rebuilding the blocks from that list.
 */
#include "output/psl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output_test_support.h"
#include "stats/scoring.h"
#include "traceback/region_align.h"

namespace vesk {

// GoogleTest finds this through the namespace of psl_block, so it must stay outside the unnamed
// namespace below. A failed comparison then prints (5, 7, 100) instead of raw bytes.
void PrintTo(const psl_block& b, std::ostream* os) { *os << "(" << b.q_start << ", " << b.t_start << ", " << b.size << ")"; }

namespace {

using vesk_test::captured_output;

// Every column of a record, as the walk delivers it.
struct column {
  bool pair;
  // A gap column holds -1 on the side that has no letter.
  int pos1, pos2;
};
struct recording_sink {
  std::vector<column> columns;
  void pair(std::uint8_t, std::uint8_t, int p1, int p2, int) { columns.push_back({true, p1, p2}); }
  void gap1(std::uint8_t, int p1, int) { columns.push_back({false, p1, -1}); }
  void gap2(std::uint8_t, int p2, int) { columns.push_back({false, -1, p2}); }
  // Expands a run into single pairs: starts 5 and 7 with length 3 give (5, 7), (6, 8), (7, 9).
  // Pairs from tuples and from aligned regions then look alike in the list.
  void tuple_run(const std::uint8_t*, const std::uint8_t*, int s1, int s2, int length) {
    for (int i = 0; i < length; ++i) columns.push_back({true, s1 + i, s2 + i});
  }
};

class PslTest : public vesk_test::output_fixture {
 protected:
  std::vector<psl_block> blocks_of(const MA& m) {
    std::vector<psl_block> blocks;
    collect_psl_blocks(settings.scoring, first_codes(m), second_codes(m), m, blocks);
    return blocks;
  }
  std::vector<column> columns_of(const MA& m) {
    recording_sink sink;
    const traceback_user user{"l()", "i()", "r()", "bi()", "br()"};
    walk_alignment(settings.scoring, first_codes(m), second_codes(m), m, user, sink);
    return sink.columns;
  }
  std::string column_text(const MA& m, int mode) {
    captured_output out;
    psl_blocks(out.writer(), settings.scoring, first_codes(m), second_codes(m), m, mode);
    return out.text();
  }
};

TEST_F(PslTest, OneTupleCoveringTheRecordIsOneBlock) {
  unsigned seed = 1;
  std::string x = vesk_test::random_letters(seed, 120);
  // The two extra letters shift the second sequence, so letter 5 of the first faces letter 7 of
  // the second.
  set_files({{"q", x}}, {{"s", "GG" + x}});
  MA* m = record({{5, 7, 100}}, 500);
  EXPECT_EQ(blocks_of(*m), (std::vector<psl_block>{{5, 7, 100}}));
  captured_output out;
  write_psl_block_columns(out.writer(), blocks_of(*m));
  // The order is count, sizes, first starts, second starts; every list entry keeps its trailing
  // comma, even a single one.
  EXPECT_EQ(out.text(), "1\t100,\t5,\t7,\n");
}

TEST_F(PslTest, TwoTuplesAroundAnInnerGapAreTwoBlocksInEachMode) {
  unsigned seed = 2;
  std::string x = vesk_test::random_letters(seed, 150);
  set_files({{"q", x}}, {{"s", x.substr(0, 100) + "TTT" + x.substr(100)}});
  // The inserted TTT takes positions 100 to 102 of the second sequence, so the second tuple starts
  // at 100 and 103.
  MA* m = record({{0, 0, 100}, {100, 103, 50}}, 500);
  struct mode_case {
    int mode;
    const char* expected;
  };
  // Modes 0 and 5 select no column and must write nothing.
  for (const mode_case& c : {mode_case{psl_block_count, "2"}, mode_case{psl_block_sizes, "100,50,"},
                             mode_case{psl_q_starts, "0,100,"}, mode_case{psl_t_starts, "0,103,"},
                             mode_case{0, ""}, mode_case{5, ""}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    EXPECT_EQ(column_text(*m, c.mode), c.expected);
  }
}

TEST_F(PslTest, MismatchOnlyInnerRegionKeepsOneBlock) {
  unsigned seed = 3;
  std::string x = vesk_test::random_letters(seed, 100);
  std::string y = x;
  // The replacement differs from whatever letter the generator put there, so column 50 is a
  // mismatch for any seed.
  y[50] = x[50] == 'A' ? 'C' : 'A';
  set_files({{"q", x}}, {{"s", y}});
  MA* m = record({{0, 0, 50}, {51, 51, 49}}, 400);
  // 50 tuple pairs, one mismatched pair and 49 tuple pairs make one run of 100.
  EXPECT_EQ(blocks_of(*m), (std::vector<psl_block>{{0, 0, 100}}));
}

TEST_F(PslTest, LeftBorderThatBeginsWithAGapStillStartsTheFirstBlockAtTheCorner) {
  unsigned seed = 4;
  std::string x = vesk_test::random_letters(seed, 60);
  // The second sequence has one more letter before the shared part.
  set_files({{"q", x}}, {{"s", "T" + x}});
  MA* m = record({{10, 11, 50}}, 300);
  // With the corner at 0, 0 the border has ten letters of the first sequence against eleven of the
  // second, so it cannot consist of pairs alone.
  m->left1 = 0;
  m->left2 = 0;
  std::vector<psl_block> blocks = blocks_of(*m);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.front().q_start, 0);
  EXPECT_EQ(blocks.front().t_start, 0);
  EXPECT_GE(blocks.front().size, 1);
  std::vector<column> columns = columns_of(*m);
  ASSERT_FALSE(columns.empty());
  EXPECT_TRUE(columns.front().pair);
}

TEST_F(PslTest, SkippedLeftBorderLeavesTheFirstBlockAtTheCornerWithTheTuplePairsOnly) {
  unsigned seed = 5;
  std::string x = vesk_test::random_letters(seed, 60);
  set_files({{"q", x}}, {{"s", "ACGT" + x}});
  MA* m = record({{0, 4, 60}}, 300);
  m->left2 = 0;  // four second-sequence letters before the tuple, none of the first
  // The size counts the 60 tuple pairs, while the second start is the corner's 0 and not the
  // tuple's 4.
  EXPECT_EQ(blocks_of(*m), (std::vector<psl_block>{{0, 0, 60}}));
}

TEST_F(PslTest, RightBorderEndingWithAGapLeavesNoEmptyBlock) {
  unsigned seed = 6;
  std::string x = vesk_test::random_letters(seed, 40);
  // The right border holds "CAG" against "CAGTT": three pairs and two second-sequence letters.
  set_files({{"q", x + "CAG"}}, {{"s", x + "CAGTT"}});
  MA* m = record({{0, 0, 40}}, 200);
  // Right borders are exclusive ends: 40 + 3 and 40 + 5.
  m->right1 = 43;
  m->right2 = 45;
  std::vector<column> columns = columns_of(*m);
  // Guards the premise: with a pair in last place the check for an empty trailing block would
  // prove nothing.
  ASSERT_FALSE(columns.back().pair) << "the fixture must end with a gap column";
  std::vector<psl_block> blocks = blocks_of(*m);
  for (const psl_block& b : blocks) EXPECT_GT(b.size, 0);
  captured_output out;
  write_psl_block_columns(out.writer(), blocks);
  // The tab belongs to the prefix, so a count of 1 cannot pass for 12.
  std::string expected_count = std::to_string(blocks.size()) + "\t";
  EXPECT_EQ(out.text().substr(0, expected_count.size()), expected_count);
}

// Plain version: the blocks are the runs of pair columns, each starting at its first pair,
// except that the first block starts at the record's left corner.
std::vector<psl_block> runs_of_pairs(const std::vector<column>& columns, const MA& m) {
  std::vector<psl_block> blocks;
  bool in_run = false;
  for (const column& c : columns) {
    // A block opens with size 0 and the next line counts its first pair. back() is valid there
    // because a pair either has just opened a block or continues one.
    if (c.pair && !in_run) blocks.push_back({c.pos1, c.pos2, 0});
    if (c.pair) ++blocks.back().size;
    in_run = c.pair;
  }
  if (!blocks.empty()) {
    // Only the start moves; the size still counts pairs. In the skipped-border case above, (0, 4,
    // 60) becomes (0, 0, 60).
    blocks.front().q_start = m.left1;
    blocks.front().t_start = m.left2;
  }
  return blocks;
}

TEST_F(PslTest, BlocksAreTheRunsOfPairColumnsOnRandomRecords) {
  unsigned seed = 2024;
  auto pick = [&seed](int n) {
    // Unsigned arithmetic wraps by definition, so the fixed seed gives the same records on every
    // run. The result is taken from the higher bits, as the low bits of such a generator repeat
    // quickly.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
  };
  int gapped = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Regions of up to 12 letters with a length difference of at most 3 (inside the band of
    // delta 4), between tuples of 8 to 30 letters.
    std::string first, second;
    auto region = [&](bool allow_empty) {
      int length1 = pick(12) + (allow_empty ? 0 : 1);
      // The difference is -3 to 3, clamped at the lower limit: length1 = 2 with a draw of 0 gives
      // -1, which becomes 0 or 1.
      int length2 = std::max(allow_empty ? 0 : 1, length1 + pick(7) - 3);
      first += vesk_test::random_letters(seed, length1);
      second += vesk_test::random_letters(seed, length2);
    };
    std::vector<vesk_test::tuple_shape> tuples;
    region(false);
    int count = 1 + pick(4);
    for (int t = 0; t < count; ++t) {
      if (t > 0) region(true);
      int length = 8 + pick(23);
      std::string shared = vesk_test::random_letters(seed, length);
      // The sizes are the tuple's start positions, so they must be read before the shared letters
      // are appended.
      tuples.push_back({static_cast<int>(first.size()), static_cast<int>(second.size()), length});
      first += shared;
      second += shared;
    }
    region(false);
    set_files({{"q", first}}, {{"s", second}});
    MA* m = record(tuples, 1000);
    // The borders are widened to both whole sequences, so the outer regions are walked as well as
    // those between tuples.
    m->left1 = m->left2 = 0;
    m->right1 = static_cast<int>(first.size());
    m->right2 = static_cast<int>(second.size());

    std::vector<column> columns = columns_of(*m);
    std::vector<psl_block> blocks = blocks_of(*m);
    EXPECT_EQ(blocks, runs_of_pairs(columns, *m));
    gapped += blocks.size() > 1;
    // Written as i + 1 < size because size - 1 would wrap on an empty list. Blocks must advance on
    // both sides without overlapping.
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
      EXPECT_GE(blocks[i + 1].q_start, blocks[i].q_start + blocks[i].size) << "block " << i;
      EXPECT_GE(blocks[i + 1].t_start, blocks[i].t_start + blocks[i].size) << "block " << i;
    }
  }
  // The records must exercise gap runs, not only gapless ones.
  EXPECT_GT(gapped, 20);
}

}  // namespace
}  // namespace vesk

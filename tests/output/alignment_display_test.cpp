/*
 * Checks the block layout of printed alignments at two levels. The ColumnWriter tests feed
 * alignment_text single columns and compare the rulers, letters and markers of the blocks it
 * emits; the AlignmentDisplayTest ones build a record over small sequence files and let
 * display_alignment produce the columns. In both, the captured text is cut by blocks_of into
 * groups of six lines, so the tests can address a line by its role. A block goes out by itself at
 * 80 columns, and a shorter one needs flush_block before the text is read.
 */
#include "output/alignment_display.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "output/output_test_support.h"

namespace vesk {
namespace {

using vesk_test::captured_output;

// The newline that ends the text adds no extra entry, while an empty line inside it is kept as an
// empty string. blocks_of relies on both when it counts six lines a block.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The five lines of one block (the empty line after it is checked by the caller).
struct shown_block {
  std::string ruler1, letters1, markers, letters2, ruler2;
};

// A fatal ASSERT cannot be used in a function that returns a value, so a wrong line count is
// reported and the loop goes on. Its bound i + 5 keeps it from reading past an incomplete last
// group.
std::vector<shown_block> blocks_of(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::vector<shown_block> blocks;
  EXPECT_EQ(lines.size() % 6, 0u) << text;
  for (std::size_t i = 0; i + 5 < lines.size(); i += 6) {
    EXPECT_EQ(lines[i + 5], "") << "line after block " << blocks.size();
    blocks.push_back({lines[i], lines[i + 1], lines[i + 2], lines[i + 3], lines[i + 4]});
  }
  return blocks;
}

// `count` pair columns; positions step by `step` from the given starts.
void write_pairs(alignment_text& text, int count, int p1, int p2, int step = 1) {
  // Only the first position follows `step`; the second rises by one per column in every case. With
  // step -1 this gives the columns of a reverse record, whose first sequence counts down while the
  // second counts up.
  for (int i = 0; i < count; ++i) text.write_column('A', p1 + i * step, '|', 'C', p2 + i);
}

TEST(PairMarker, FoldsCaseAndUAndTellsTransitions) {
  struct marker_case {
    char a, b, expected;
  };
  const marker_case cases[] = {
      {'A', 'A', '|'}, {'a', 'A', '|'}, {'U', 'T', '|'}, {'u', 't', '|'}, {'A', 'G', ':'}, {'C', 'T', ':'},
      {'U', 'C', ':'}, {'R', 'N', ':'}, {'A', 'C', '.'}, {'G', 'T', '.'}, {'N', 'A', '.'}, {'g', 'c', '.'},
  };
  for (const marker_case& c : cases) {
    SCOPED_TRACE(std::string(1, c.a) + c.b);
    // pair_marker takes letter codes, not characters. The cast to unsigned char keeps a negative
    // char from indexing before the start of letter_code.
    auto code = [](char ch) { return static_cast<std::uint8_t>(letter_code[static_cast<unsigned char>(ch)]); };
    EXPECT_EQ(pair_marker(code(c.a), code(c.b)), c.expected);
  }
}

TEST(ColumnWriter, RulersAndBlocks) {
  struct ruler_case {
    const char* name;
    int columns, p1, p2, step;
    std::string ruler1, ruler2;
  };
  const std::vector<ruler_case> cases = {
      {"first label above the tenth letter", 12, 1, 1, 1, "         |10", "         |10"},
      // |1000 would need columns 76 to 80: a space instead; |990 stands at 66.
      {"label that does not fit at column 76", 80, 924, 924, 1,
       "      |930      |940      |950      |960      |970      |980      |990          ",
       "      |930      |940      |950      |960      |970      |980      |990          "},
      // The block ends three columns after |1000 began: the label goes with its space.
      {"label cut at the end", 12, 991, 1, 1, "        ", "         |10"},
      {"descending positions", 20, 25, 1, -1, "     |20       |10  ", "         |10      "},
  };
  // A label starts in the column of its position, counted from 0. In the descending case 25 stands
  // in column 0, so |20 starts at 5 and |10 at 15. The second ruler there would have |20 at column
  // 19 of 20, so it is dropped with the space before it and 18 characters remain.
  for (const ruler_case& c : cases) {
    SCOPED_TRACE(c.name);
    captured_output out;
    alignment_text text(out.writer());
    write_pairs(text, c.columns, c.p1, c.p2, c.step);
    text.flush_block();
    std::vector<shown_block> blocks = blocks_of(out.text());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].ruler1, c.ruler1);
    EXPECT_EQ(blocks[0].ruler2, c.ruler2);
    EXPECT_EQ(blocks[0].letters1, std::string(static_cast<std::size_t>(c.columns), 'A'));
    EXPECT_EQ(blocks[0].markers, std::string(static_cast<std::size_t>(c.columns), '|'));
    EXPECT_EQ(blocks[0].letters2, std::string(static_cast<std::size_t>(c.columns), 'C'));
  }
}

TEST(ColumnWriter, EightyColumnsMakeOneFullBlockAndTheFinalFlushNothingMore) {
  captured_output out;
  alignment_text text(out.writer());
  write_pairs(text, 80, 1, 1);
  // Taken before the flush, this text must already hold the whole block: the 80th column sends it
  // out. The later flush then finds nothing pending and must not add an empty block.
  std::string after_eighty = out.text();
  text.flush_block();
  EXPECT_EQ(out.text(), after_eighty);
  std::vector<shown_block> blocks = blocks_of(after_eighty);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].letters1.size(), 80u);
}

TEST(ColumnWriter, ABlockCarriesOnAcrossCallsAndTheNextBlockKeepsCounting) {
  captured_output out;
  alignment_text text(out.writer());
  write_pairs(text, 50, 1, 1);
  // The first 30 of these columns fill the block left open at 50, and the other 20 start the next
  // one at position 81.
  write_pairs(text, 50, 51, 51);
  text.flush_block();
  std::vector<shown_block> blocks = blocks_of(out.text());
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].letters1.size(), 80u);
  EXPECT_EQ(blocks[1].letters1.size(), 20u);
  // Positions 81 to 100: |90 at column 9, |100 at column 19 runs past the end and goes.
  EXPECT_EQ(blocks[1].ruler1, "         |90      ");
}

TEST(ColumnWriter, GapColumnShowsADashAndNoLabel) {
  captured_output out;
  alignment_text text(out.writer());
  write_pairs(text, 9, 1, 1);
  // A second-sequence letter against a gap: the first sequence has no letter, and its
  // position (0, a multiple of 10) must not give a label.
  text.write_column('-', 0, ' ', 'G', 10);
  // The first sequence resumes at 10, the position it had not yet used, while the second has moved
  // on to 11. The first ruler's |10 therefore stands one column to the right of the second's.
  write_pairs(text, 4, 10, 11);
  text.flush_block();
  std::vector<shown_block> blocks = blocks_of(out.text());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].letters1, "AAAAAAAAA-AAAA");
  EXPECT_EQ(blocks[0].markers, "||||||||| ||||");
  EXPECT_EQ(blocks[0].letters2, "CCCCCCCCCGCCCC");
  EXPECT_EQ(blocks[0].ruler1, "          |10 ");
  EXPECT_EQ(blocks[0].ruler2, "         |10  ");
}

TEST(ColumnWriter, FlushOfAnEmptyBlockWritesNothing) {
  captured_output out;
  alignment_text text(out.writer());
  text.flush_block();
  EXPECT_EQ(out.text(), "");
}

// ---- Whole records ----

class AlignmentDisplayTest : public vesk_test::output_fixture {
 protected:
  // Renders one record on its own, without the lines that the full format writes around it. The
  // chunk's length goes along because positions on the reverse strand are counted back from the
  // chunk's end.
  std::string shown(const MA& m) {
    captured_output out;
    display_alignment(out.writer(), settings.scoring, first_codes(m), second_codes(m), m,
                      settings.first.chunk_sizes[m.query_chunk]);
    return out.text();
  }
};

TEST_F(AlignmentDisplayTest, ReverseRecordShowsTheReversedLettersUnderADescendingRuler) {
  unsigned seed = 3;
  std::string chunk = vesk_test::random_letters(seed, 30);
  std::string reversed = vesk_test::reverse_complement(chunk);
  // Positions 5 to 24 of the reversed chunk are forward positions 25 down to 6.
  set_files({{"q", chunk}}, {{"s", reversed.substr(5, 20)}});
  // The tuple starts at offset 5 of the reversed chunk, which is forward position 30 - 5 = 25.
  // From there |20 falls at column 5 and |10 at column 15, as the expected ruler shows.
  MA* m = record({{5, 0, 20}}, 100, true);
  std::vector<shown_block> blocks = blocks_of(shown(*m));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].ruler1, "     |20       |10  ");
  EXPECT_EQ(blocks[0].letters1, reversed.substr(5, 20));
  EXPECT_EQ(blocks[0].markers, std::string(20, '|'));
}

TEST_F(AlignmentDisplayTest, InnerGapIsShownAndTheLettersSpellBothSequences) {
  unsigned seed = 9;
  std::string x = vesk_test::random_letters(seed, 60);
  std::string second = x.substr(0, 30) + "GGG" + x.substr(30);
  set_files({{"q", x}}, {{"s", second}});
  // The tuples meet on the first sequence at 30 but leave letters 30 to 32 of the second between
  // them. Those three need gap columns, so 60 pairs and 3 gaps make the 63 columns asserted below.
  MA* m = record({{0, 0, 30}, {30, 33, 30}}, 100);
  std::vector<shown_block> blocks = blocks_of(shown(*m));
  ASSERT_EQ(blocks.size(), 1u);
  const shown_block& b = blocks[0];
  ASSERT_EQ(b.letters1.size(), 63u);
  std::string spelled1, spelled2;
  for (std::size_t c = 0; c < b.letters1.size(); ++c) {
    // Dropping the dashes must give back each sequence in full, which catches a letter that is
    // lost, repeated or out of order at the edges of the gap.
    if (b.letters1[c] != '-') spelled1 += b.letters1[c];
    if (b.letters2[c] != '-') spelled2 += b.letters2[c];
    if (b.letters1[c] == '-' || b.letters2[c] == '-') {
      EXPECT_EQ(b.markers[c], ' ') << "column " << c;
    } else {
      auto code = [](char ch) { return static_cast<std::uint8_t>(letter_code[static_cast<unsigned char>(ch)]); };
      EXPECT_EQ(b.markers[c], pair_marker(code(b.letters1[c]), code(b.letters2[c]))) << "column " << c;
    }
  }
  EXPECT_EQ(spelled1, x);
  EXPECT_EQ(spelled2, second);
  int gaps = 0;
  for (char ch : b.letters1) gaps += ch == '-';
  EXPECT_EQ(gaps, 3);
  // The first sequence does not advance over the gap: its position 40 is column 42.
  EXPECT_EQ(b.ruler1.substr(42, 3), "|40");
  EXPECT_EQ(b.ruler2.substr(39, 3), "|40");
}

}  // namespace
}  // namespace vesk

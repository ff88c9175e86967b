/*
 * Compares the text that display writes for a list of records with literal expected output, one
 * format number at a time. The fixture sets up two small files whose sizes make the E-value of a
 * score of 20 exactly 1, and each test builds records over them, sometimes overwriting their
 * statistics by hand. Most tests go through shown, which picks the format, captures the output and
 * returns it as a string. The last two write to real streams instead, because they are about what
 * finish reports once the records have been handed to the writer.
 */
#include "output/display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "output/output_test_support.h"

namespace vesk {
namespace {

using vesk_test::captured_output;

// The headers are compared byte for byte, so their uneven separators count: this one has a comma
// and a space between fields, the next two mix tabs with and without a comma.
const char blast_header[] =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, s. "
    "start, s. end, e-value, bit score\n";
const char light_header[] =
    "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
const char bed_header[] = "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n";

// First file: q0 of 1000 letters and q1 of 24 (1024 in all); second file: s0 of 1024.
// With lambda = ln 2 and K = 1, a score of 20 has bit score 20 and E-value 2^20 2^-20 = 1.
class DisplayTest : public vesk_test::output_fixture {
 protected:
  void SetUp() override {
    output_fixture::SetUp();
    unsigned seed = 11;
    std::string q0 = vesk_test::random_letters(seed, 1000);
    // s0[50, 150) repeats q0[0, 100), so that the positions example is a real alignment.
    std::string s0 = vesk_test::random_letters(seed, 50) + q0.substr(0, 100) + vesk_test::random_letters(seed, 874);
    // The sizes carry the arithmetic: 1000 + 24 letters against 50 + 100 + 874 gives 1024 x 1024 =
    // 2^20. Changing any length changes the E-values expected below.
    set_files({{"q0", q0}, {"q1", vesk_test::random_letters(seed, 24)}}, {{"s0", s0}});
  }
  // left1 = 0, right1 = 100, left2 = 50, right2 = 150: one gapless tuple.
  MA* positions_example(bool reverse) {
    // The score of 20 gives bit score 20 and E-value 1. Entropy is set by hand since the full
    // format prints it.
    MA* m = record({{0, 50, 100}}, 20, reverse);
    m->entropy = 2.5f;
    return m;
  }
  std::string shown(int format, const MA* head) {
    // The format is set on every call, so one test can show the same list in several formats.
    // Other changes to the settings stay in force for the rest of the test.
    settings.format = format_for_display(format);
    captured_output out;
    display(settings, head, out.writer());
    return out.text();
  }
};

TEST_F(DisplayTest, EmptyListGivesTheHeaderAloneOrNothing) {
  // Formats 2, 3 and 4 write their header even when there is no record, as a null head means an
  // empty list. The others must leave the output empty.
  const std::vector<std::pair<int, std::string>> cases = {
      {0, ""}, {1, ""}, {2, blast_header}, {3, light_header}, {4, bed_header}, {5, ""}, {6, ""}};
  for (const auto& [format, expected] : cases) {
    SCOPED_TRACE("format " + std::to_string(format));
    EXPECT_EQ(shown(format, nullptr), expected);
  }
}

struct position_case {
  const char* name;
  int format;
  bool reverse;
  std::string expected;
};

TEST_F(DisplayTest, PositionsOfAForwardAndAReverseRecordInEveryFormat) {
  // Offsets 0 to 100 are half-open, so format 0 prints 1-100. On the reverse strand they are
  // counted from the chunk's end: 1000 - 0 = 1000 down to 1000 - 100 + 1 = 901. The blast-like
  // format keeps the query ascending and swaps the subject to 150, 51 instead, while the light
  // format marks the strand with r alone. BED and PSL count from 0, which gives 900 and 1000, and
  // the PSL block start stays 0, on the reversed strand.
  const std::vector<position_case> cases = {
      {"positions, forward", 0, false, "*(1-100)(51-150) Ev: 1 s: 100/100 f\n"},
      {"positions, reverse", 0, true, "*(1000-901)(51-150) Ev: 1 s: 100/100 r\n"},
      {"blast-like, forward", 2, false, std::string(blast_header) + "q0\ts0\t100.00\t100\t0\t0\t1\t100\t51\t150\t1\t20\n"},
      {"blast-like, reverse", 2, true,
       std::string(blast_header) + "q0\ts0\t100.00\t100\t0\t0\t901\t1000\t150\t51\t1\t20\n"},
      {"light, forward", 3, false, std::string(light_header) + "1\t100\t51\t150\t100\t100\tf\t20\t  1\n"},
      {"light, reverse", 3, true, std::string(light_header) + "901\t1000\t51\t150\t100\t100\tr\t20\t  1\n"},
      {"BED, forward", 4, false,
       std::string(bed_header) + "track name=\"q0\" description=\"empty\"\nq0\t0\t100\t+\t50\t150\t20\t1\t100.00\n"},
      {"BED, reverse", 4, true,
       std::string(bed_header) + "track name=\"q0\" description=\"empty\"\nq0\t900\t1000\t-\t50\t150\t20\t1\t100.00\n"},
      // qSize is the chunk's length (1000), not the file's (1024).
      {"PSL, forward", 5, false,
       "track name=\"q0\" description=\"empty\"\n"
       "100\t0\t0\t0\t0\t0\t0\t0\t+\tq0\t1000\t0\t100\ts0\t1024\t50\t150\t1\t100,\t0,\t50,\n"},
      {"PSL, reverse", 5, true,
       "track name=\"q0\" description=\"empty\"\n"
       "100\t0\t0\t0\t0\t0\t0\t0\t-\tq0\t1000\t900\t1000\ts0\t1024\t50\t150\t1\t100,\t0,\t50,\n"},
  };
  for (const position_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.format, positions_example(c.reverse)), c.expected);
  }
}

TEST_F(DisplayTest, FullFormatWritesTheStatisticsLinesThenTheAlignment) {
  MA* m = positions_example(false);
  // The two sequences are identical over this span, so these counts cannot come from the letters.
  // They show that the statistics line prints the record's fields as they are, while the alignment
  // below it still has a full row of bars.
  m->mut_codon[0] = 1;
  m->mut_codon[2] = 1;
  m->transitions = 1;
  m->transversions = 1;
  std::string text = shown(1, m);
  const std::string head =
      "*(1-100)(51-150) Ev: 1 s: 100/100 f\n"
      "* \"q0\" (1000 bp) / \"s0\" (1024 bp)\n"
      "* score = 20 : bitscore = 20.00\n"
      "* mutations per triplet 1, 0, 1 (2.22e-01) | ts : 1 tv : 1 | entropy : 2.5\n\n";
  // Must be fatal: with a text shorter than the head, the substr below would throw.
  ASSERT_EQ(text.substr(0, head.size()), head);
  // 100 columns: a full block of 80 and one of 20, six lines each.
  std::istringstream rest(text.substr(head.size()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(rest, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1].size(), 80u);
  EXPECT_EQ(lines[7].size(), 20u);
  EXPECT_EQ(lines[2], std::string(80, '|'));
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[11], "");
}

TEST_F(DisplayTest, FullFormatPrintsTheBitScoreFromItsSinglePrecisionValue) {
  // A bit score of 1000000.03 in double precision is 1000000 in single precision, whose
  // steps are 0.0625 there.
  settings.lambda = std::log(2.0) * 1.00000003;
  // The excess of 0.03 is less than half a step, 0.03125, so single precision rounds it away.
  // Printed from the double, the line would end in .03 and the search below would fail.
  MA* m = record({{0, 0, 12}}, 1000000);
  std::string text = shown(1, m);
  EXPECT_NE(text.find("* score = 1000000 : bitscore = 1000000.00\n"), std::string::npos) << text;
}

TEST_F(DisplayTest, IdentityMismatchesAndGapsInTheTabularFormats) {
  // 100 letters against 96 with 3 mismatches and a 4-column gap run on the second sequence.
  MA* m = record({{0, 0, 10}}, 20);
  // The span is widened by hand to 100 and 96 letters although the tuple covers only 10, since the
  // tabular figures are taken from the fields. The 200 in the identity is 100 + 96 + 4 gap
  // letters, and the 7 is 3 mismatches plus 4 gap columns.
  m->right1 = 100;
  m->right2 = 96;
  m->transitions = 2;
  m->transversions = 1;
  m->gap_columns = 4;
  m->gap_bases1 = 4;
  m->gap_opens1 = 1;
  // identity 100 - 100 x 2 x 7 / 200 = 93; alignment length 200 / 2; E-value 2^20 2^-20.
  EXPECT_EQ(shown(2, m), std::string(blast_header) + "q0\ts0\t93.00\t100\t3\t1\t1\t100\t1\t96\t1\t20\n");
  EXPECT_EQ(shown(4, m), std::string(bed_header) +
                             "track name=\"q0\" description=\"empty\"\nq0\t0\t100\t+\t0\t96\t20\t1\t93.00\n");
}

TEST_F(DisplayTest, SelectedChunkSetsTheSearchSpaceOfTheEValue) {
  // m = 1000 instead of 1024: E = 1000 x 1024 x 2^-20.
  settings.selected_chunk = true;
  double expected = 1000.0 * 1024.0 / 1048576.0;
  char line[128];
  std::snprintf(line, sizeof line, "*(1-100)(51-150) Ev: %g s: 100/100 f\n", expected);
  EXPECT_EQ(shown(0, positions_example(false)), line);
  // Pins the text itself, so that the comparison above does not rest on snprintf alone. The value
  // is exactly 0.9765625, and %g keeps six significant digits of it.
  EXPECT_EQ(std::string(line), "*(1-100)(51-150) Ev: 0.976562 s: 100/100 f\n");
}

TEST_F(DisplayTest, TrackLineWhenTheFirstFileChunkChanges) {
  struct track_case {
    const char* name;
    std::vector<int> chunks;
    int tracks;
  };
  for (int format : {4, 5}) {
    // A track line follows a change from the record before, not the first sight of a chunk: 0, 1,
    // 0 returns to chunk 0 and needs a third line.
    for (const track_case& c : {track_case{"chunks 0, 0", {0, 0}, 1}, track_case{"chunks 0, 1, 0", {0, 1, 0}, 3}}) {
      SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
      std::vector<MA*> list;
      for (int q : c.chunks) list.push_back(record({{0, 0, 10}}, 20, false, q));
      std::string text = shown(format, link(list));
      int tracks = 0;
      for (std::size_t at = text.find("track name="); at != std::string::npos; at = text.find("track name=", at + 1))
        ++tracks;
      EXPECT_EQ(tracks, c.tracks);
      if (c.tracks == 3) {
        EXPECT_NE(text.find("track name=\"q1\" description=\"empty\"\n"), std::string::npos);
      }
    }
  }
}

TEST_F(DisplayTest, OutputLimitWritesTheFirstRecordsOnly) {
  std::vector<MA*> list;
  for (int i = 0; i < 3; ++i) list.push_back(record({{i, i, 10}}, 20));
  const MA* head = link(list);
  settings.max_output = 1;
  EXPECT_EQ(shown(0, head), "*(1-10)(1-10) Ev: 1 s: 10/10 f\n");
  // A limit of 0 means no records, not no limit. The header is not counted against it, as the
  // light format shows on the line after next.
  settings.max_output = 0;
  EXPECT_EQ(shown(0, head), "");
  EXPECT_EQ(shown(3, head), light_header);
  settings.max_output = 2;
  EXPECT_EQ(shown(0, head), "*(1-10)(1-10) Ev: 1 s: 10/10 f\n*(2-11)(2-11) Ev: 1 s: 10/10 f\n");
}

TEST_F(DisplayTest, PslCountsLowerCaseAndUnknownLettersOfTheFirstSequence) {
  // Replaces the files from SetUp with 16-letter ones. Each n is both lower case and unknown, so
  // it counts in both columns, and 6 and 4 overlap by two letters.
  set_files({{"q0", "ACGTacgtNNnnACGT"}}, {{"s0", "ACGTACGTAAAAACGT"}});
  MA* m = record({{0, 0, 16}}, 20);
  m->transversions = 4;  // the statistics pass is not run here: the fields are taken as given
  std::string text = shown(5, m);
  // Lower case: acgt and nn (6); N or n: 4; matches (16 + 16) / 2 - 4.
  EXPECT_NE(text.find("\n12\t4\t6\t4\t0\t0\t0\t0\t+\tq0\t16\t0\t16\ts0\t16\t0\t16\t1\t16,\t0,\t0,\n"), std::string::npos)
      << text;
}

TEST_F(DisplayTest, LongLinesAndManyRecordsAllReachTheStream) {
  // Lines longer than the writer's buffer, and enough records to fill it many times.
  struct volume_case {
    const char* name;
    std::size_t name_length;
    int records;
  };
  for (const volume_case& c : {volume_case{"long chunk name", 100000, 3}, volume_case{"many records", 2, 5000}}) {
    SCOPED_TRACE(c.name);
    std::string chunk_name(c.name_length, 'x');
    unsigned seed = 5;
    set_files({{chunk_name, vesk_test::random_letters(seed, 50)}}, {{"s0", vesk_test::random_letters(seed, 50)}});
    std::vector<MA*> list;
    // Starts repeat every 40 records, so the last one used is 39 and its 10 letters end at 49,
    // inside the 50-letter chunks. The loop below rebuilds the same start from the line number,
    // which also checks the order of the records.
    for (int i = 0; i < c.records; ++i) list.push_back(record({{i % 40, i % 40, 10}}, 20));
    std::string text = shown(2, link(list));
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line + "\n", blast_header);
    int count = 0;
    for (; std::getline(lines, line); ++count) {
      int i = count % 40;
      std::string expected = chunk_name + "\ts0\t100.00\t10\t0\t0\t" + std::to_string(i + 1) + "\t" +
                             std::to_string(i + 10) + "\t" + std::to_string(i + 1) + "\t" + std::to_string(i + 10) +
                             "\t0.0024\t20";  // E-value 50 x 50 x 2^-20
      // A plain comparison keeps a failure readable: ASSERT_EQ would print both lines, 100000
      // letters of chunk name included, where this shows the last 40 characters.
      ASSERT_TRUE(line == expected) << "record " << count << " ends with " << line.substr(line.size() - 40);
    }
    EXPECT_EQ(count, c.records);
  }
}

TEST_F(DisplayTest, FinishOutputReportsAFailedWrite) {
  settings.format = format_for_display(3);
  // On Linux /dev/full opens normally but fails each write for lack of space. Since stdio buffers
  // a short record, the error may come up only when the buffer is flushed, so finish has to take
  // that last step into account in its result.
  std::FILE* stream = std::fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  output_writer out(stream);
  display(settings, record({{0, 0, 10}}, 20), out);
  EXPECT_FALSE(out.finish());
}

TEST_F(DisplayTest, FinishOutputClosesAWrittenFile) {
  settings.format = format_for_display(0);
  std::string path = ::testing::TempDir() + "display_finish_output.txt";
  std::FILE* stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  output_writer out(stream);
  display(settings, record({{0, 0, 10}}, 20), out);
  // The test never closes the stream itself. The file is opened for reading only after finish has
  // returned, when the record must be on disk and no longer in a buffer.
  EXPECT_TRUE(out.finish());
  std::FILE* in = std::fopen(path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  char text[128] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, in);
  std::fclose(in);
  // Removed before the comparison, so a mismatch leaves no file behind.
  std::remove(path.c_str());
  EXPECT_EQ(std::string(text, n), "*(1-10)(1-10) Ev: 1 s: 10/10 f\n");
}

}  // namespace
}  // namespace vesk

// The formats read by the field's tools (PAF, SAM, MAF, blastn's tabular, BED6): each one's
// lines for a forward and a reverse record, SAM's primary choice, and blastn's way of
// printing E-values and bit scores.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "output/display.h"
#include "output/formats.h"
#include "output/output_test_support.h"

namespace vesk {
namespace {

using vesk_test::captured_output;
using vesk_test::reverse_complement;

// First file: q0 of 1000 letters and q1 of 24; second file: s0 of 1024, which holds
// q0[0, 100) at 50 and the reverse complement of q0[900, 1000) at 250. With lambda = ln 2
// and K = 1, a score of 20 has bit score 20 and E-value 1024 x 1024 x 2^-20 = 1.
class ToolFormatsTest : public vesk_test::output_fixture {
 protected:
  void SetUp() override {
    output_fixture::SetUp();
    unsigned seed = 23;
    q0 = vesk_test::random_letters(seed, 1000);
    s0 = vesk_test::random_letters(seed, 50) + q0.substr(0, 100) + vesk_test::random_letters(seed, 100) +
         reverse_complement(q0).substr(0, 100) + vesk_test::random_letters(seed, 674);
    set_files({{"q0", q0}, {"q1", vesk_test::random_letters(seed, 24)}}, {{"s0", s0}});
    settings.program_version = "9.9";
    settings.command_line = "vesk --format sam q.fa s.fa";
  }
  MA* forward_record() { return record({{0, 50, 100}}, 20); }
  // On the reversed chunk, positions 0 to 100: the forward span 900 to 1000.
  MA* reverse_record() { return record({{0, 250, 100}}, 20, true); }

  std::string shown(const char* format, const MA* head) {
    settings.format = format_named(format);
    EXPECT_NE(settings.format, nullptr) << format;
    captured_output out;
    display(settings, head, out.writer());
    return out.text();
  }

  std::string q0, s0;
};

const std::string sam_header = "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:s0\tLN:1024\n@PG\tID:vesk\tPN:vesk\tVN:9.9\tCL:vesk --format sam q.fa s.fa\n";

TEST_F(ToolFormatsTest, ForwardAndReverseRecordsInEachFormat) {
  const std::string rc = reverse_complement(q0);
  struct format_case {
    const char* name;
    const char* format;
    bool reverse;
    std::string expected;
  };
  const std::vector<format_case> cases = {
      {"PAF, forward", "paf", false,
       "q0\t1000\t0\t100\t+\ts0\t1024\t50\t150\t100\t100\t255\ttp:A:P\tNM:i:0\tAS:i:20\tBS:f:20.00\tEV:f:1\tcg:Z:100=\n"},
      // The query positions are forward-strand positions; the CIGAR runs along the target.
      {"PAF, reverse", "paf", true,
       "q0\t1000\t900\t1000\t-\ts0\t1024\t250\t350\t100\t100\t255\ttp:A:P\tNM:i:0\tAS:i:20\tBS:f:20.00\tEV:f:1\tcg:Z:"
       "100=\n"},
      {"SAM, forward", "sam", false,
       sam_header + "q0\t0\ts0\t51\t255\t100=900H\t*\t0\t0\t" + q0.substr(0, 100) +
           "\t*\tNM:i:0\tAS:i:20\tBS:f:20.00\tEV:f:1\n"},
      // SEQ is the reverse complement of the read's last 100 letters; its first 900 letters
      // come last on that strand.
      {"SAM, reverse", "sam", true,
       sam_header + "q0\t16\ts0\t251\t255\t100=900H\t*\t0\t0\t" + rc.substr(0, 100) +
           "\t*\tNM:i:0\tAS:i:20\tBS:f:20.00\tEV:f:1\n"},
      {"MAF, forward", "maf", false,
       "##maf version=1 scoring=vesk\n\na score=20\ns s0 50 100 + 1024 " + s0.substr(50, 100) + "\ns q0 0 100 + 1000 " +
           q0.substr(0, 100) + "\n\n"},
      // A reverse row starts at size - end of its forward span: 1000 - 1000.
      {"MAF, reverse", "maf", true,
       "##maf version=1 scoring=vesk\n\na score=20\ns s0 250 100 + 1024 " + s0.substr(250, 100) +
           "\ns q0 0 100 - 1000 " + rc.substr(0, 100) + "\n\n"},
      {"blast6, forward", "blast6", false, "q0\ts0\t100.000\t100\t0\t0\t1\t100\t51\t150\t1.0\t20.0\n"},
      {"blast6, reverse", "blast6", true, "q0\ts0\t100.000\t100\t0\t0\t901\t1000\t350\t251\t1.0\t20.0\n"},
      {"BED6, forward", "bed6", false, "q0\t0\t100\ts0:51-150\t20\t+\n"},
      {"BED6, reverse", "bed6", true, "q0\t900\t1000\ts0:251-350\t20\t-\n"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(c.format, c.reverse ? reverse_record() : forward_record()), c.expected);
  }
}

TEST_F(ToolFormatsTest, AnEmptyListGivesTheHeadersOnly) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"paf", ""}, {"sam", sam_header}, {"maf", "##maf version=1 scoring=vesk\n\n"}, {"blast6", ""}, {"bed6", ""}};
  for (const auto& [format, expected] : cases) {
    SCOPED_TRACE(format);
    EXPECT_EQ(shown(format, nullptr), expected);
  }
}

// Mismatches and gaps: the CIGAR, the edit distance, the MAF rows and blastn's columns of the
// same record agree. q0[0, 100) against s0's copy with a substitution at 10, the copy's
// letter 40 missing and two letters inserted after its letter 70.
TEST_F(ToolFormatsTest, MismatchesAndGapsInEveryFormatThatShowsThem) {
  std::string copy = q0.substr(0, 100);
  copy[10] = copy[10] == 'A' ? 'C' : 'A';
  copy = copy.substr(0, 40) + copy.substr(41, 30) + "GG" + copy.substr(71);
  ASSERT_EQ(copy.size(), 101u);
  unsigned seed = 29;
  set_files({{"q0", q0}}, {{"s0", vesk_test::random_letters(seed, 20) + copy + vesk_test::random_letters(seed, 20)}});
  MA* m = record({{0, 20, 40}, {41, 60, 30}, {71, 92, 29}}, 30);
  m->transitions = 1;
  m->gap_columns = 3;
  m->gap_opens1 = 1;
  m->gap_opens2 = 1;
  m->gap_bases1 = 1;
  m->gap_bases2 = 2;
  const std::string cigar = "10=1X29=1I30=2D29=";
  const std::string paf = shown("paf", m);
  EXPECT_NE(paf.find("\t141\t20\t121\t98\t102\t255\t"), std::string::npos) << paf;  // target span, matches, columns
  EXPECT_NE(paf.find("\tNM:i:4\t"), std::string::npos) << paf;
  EXPECT_NE(paf.find("\tcg:Z:" + cigar + "\n"), std::string::npos) << paf;
  const std::string sam = shown("sam", m);
  EXPECT_NE(sam.find("\t21\t255\t" + cigar + "900H\t*\t0\t0\t" + q0.substr(0, 100) + "\t*\tNM:i:4\t"),
            std::string::npos)
      << sam;
  const std::string maf = shown("maf", m);
  const std::string row1 = q0.substr(0, 71) + "--" + q0.substr(71, 29);
  const std::string row2 = copy.substr(0, 40) + "-" + copy.substr(40);
  EXPECT_NE(maf.find("a score=30\ns s0 20 101 + 141 " + row2 + "\ns q0 0 100 + 1000 " + row1 + "\n"), std::string::npos) << maf;
  // 102 columns, 98 of them matches; one mismatch, two gap openings; E-value 1000 x 141 x 2^-30.
  EXPECT_EQ(shown("blast6", m), "q0\ts0\t96.078\t102\t1\t2\t1\t100\t21\t121\t1.31e-04\t30.0\n");
}

// samtools counts N against N as a difference; blastn and the alignment statistics do not.
TEST_F(ToolFormatsTest, NAgainstNIsAnEditForSamAndPafAndAMatchForBlast) {
  set_files({{"q0", "ACGTNNACGT"}}, {{"s0", "ACGTNNACGT"}});
  MA* m = record({{0, 0, 10}}, 30);
  EXPECT_NE(shown("paf", m).find("\t8\t10\t255\ttp:A:P\tNM:i:2\t"), std::string::npos);
  EXPECT_NE(shown("sam", m).find("\t4=2X4=\t"), std::string::npos);
  EXPECT_NE(shown("blast6", m).find("\t100.000\t10\t0\t0\t"), std::string::npos);
}

TEST_F(ToolFormatsTest, SamMarksOneRecordPerReadAsPrimary) {
  // Records of q0: the best score is primary; a record half inside its query span is a
  // secondary placement, one elsewhere on the read a supplementary piece. q1 has its own.
  MA* piece = record({{500, 600, 50}}, 30);
  MA* best = record({{0, 50, 100}}, 40);
  MA* repeat = record({{40, 300, 100}}, 35);       // 60 of its 100 letters inside the best's
  MA* mostly_out = record({{60, 400, 100}}, 35);   // 40 of 100 inside
  MA* reverse_repeat = record({{900, 700, 100}}, 35, true);  // forward span 0 to 100
  MA* other_read = record({{0, 800, 20}}, 10, false, 1);
  MA* tie = record({{0, 900, 20}}, 10, false, 1);
  const MA* head = link({piece, best, repeat, mostly_out, reverse_repeat, other_read, tie});
  std::vector<int> flags;
  std::istringstream lines(shown("sam", head));
  for (std::string line; std::getline(lines, line);)
    if (line[0] != '@') flags.push_back(std::stoi(line.substr(line.find('\t') + 1)));
  EXPECT_EQ(flags, (std::vector<int>{2048, 0, 256, 2048, 16 + 256, 0, 256}));

  // The primary is chosen among the records written: with -O 1 the first record is primary.
  settings.max_output = 1;
  const std::string one = shown("sam", head);
  EXPECT_NE(one.find("\nq0\t0\ts0\t601\t"), std::string::npos) << one;
}

TEST_F(ToolFormatsTest, BedScoreIsTheRoundedBitScoreCappedAtOneThousand) {
  const std::vector<std::pair<int, std::string>> cases = {{0, "\t0\t+\n"}, {20, "\t20\t+\n"}, {2000, "\t1000\t+\n"}};
  for (const auto& [score, tail] : cases) {
    SCOPED_TRACE(score);
    const std::string line = shown("bed6", record({{0, 50, 100}}, score));
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  }
  settings.lambda = std::log(2.0) * 1.03;  // a bit score of 20.6
  const std::string line = shown("bed6", record({{0, 50, 100}}, 20));
  EXPECT_EQ(line.substr(line.size() - 6), "\t21\t+\n");
}

// What blastn -outfmt 6 prints, seen in its output for pairs of all kinds of similarity.
TEST(blast_numbers, EvalueAndBitScoreAsBlastnPrintsThem) {
  const std::vector<std::pair<double, std::string>> evalues = {
      {0.0, "0.0"},      {1e-181, "0.0"},    {4.42e-153, "4.42e-153"}, {4.43e-58, "4.43e-58"}, {7.03e-05, "7.03e-05"},
      {8.82e-4, "8.82e-04"}, {9.24e-4, "0.001"}, {0.0036, "0.004"},        {0.086, "0.086"},       {0.3, "0.30"},
      {1.1, "1.1"},      {9.6, "9.6"},       {13.2, "13"},             {45.0, "45"}};
  for (const auto& [value, text] : evalues) {
    SCOPED_TRACE(value);
    captured_output out;
    write_blast_evalue(out.writer(), value);
    EXPECT_EQ(out.text(), text);
  }
  const std::vector<std::pair<double, std::string>> bitscores = {
      {8.5, " 8.5"},       {10.3, "10.3"},     {32.8, "32.8"}, {99.9, "99.9"},
      {160.88, "160"},     {897.56, "897"},    {11053.4, "11053"}, {38093.8, "38093"},
      {144300.0, "1.443e+05"}};
  for (const auto& [value, text] : bitscores) {
    SCOPED_TRACE(value);
    captured_output out;
    write_blast_bitscore(out.writer(), value);
    EXPECT_EQ(out.text(), text);
  }
}

}  // namespace
}  // namespace vesk

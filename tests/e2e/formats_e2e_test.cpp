// The six output formats of whole runs: each one on the same alignments, their headers and
// track lines, the -O limit, the -o file, and a failed write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::data_path;
using vesk_test::run_result;
using vesk_test::run_vesk;

// The headers are written out again here so that a change in the program's own text is noticed.
// The separators differ: a comma and a blank in this one, mostly a comma and a tab in the next
// two.
const char blast_header[] =
    "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, q. start, q. end, s. "
    "start, s. end, e-value, bit score";
const char light_header[] = "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value";
const char bed_header[] = "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity";

// getline drops the line ends, so text ending in a newline gives no extra empty line and empty
// text gives no lines. Empty lines in the middle are kept and count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields are kept, so "a\t\tb" gives three fields and a trailing tab adds an empty last one.
// The column counts checked below rely on this.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
    fields.push_back(line.substr(from, tab - from));
  fields.push_back(line.substr(from));
  return fields;
}

// Two first-file chunks against two second-file chunks, one of them reverse-complemented:
// records of both strands and of both first-file chunks.
std::vector<std::string> fixture_files() {
  return {data_path("output/query_two_chunks.fasta"), data_path("output/subject_two_chunks.fasta")};
}

// The extra options go between the format and the two files, and the first file stays first, which
// decides the sequence that each column describes.
run_result run_format(int format, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-d", std::to_string(format)};
  args.insert(args.end(), extra.begin(), extra.end());
  for (const std::string& f : fixture_files()) args.push_back(f);
  return run_vesk(args);
}

// One alignment as the positions format shows it.
struct positions_line {
  // a and b belong to the first file and c and d to the second. On the reverse strand a is the
  // larger of its pair, while c and d stay in rising order.
  int a, b, c, d;  // the two printed pairs
  int length1, length2;
  char strand;
};

std::vector<positions_line> positions_of(const std::string& out) {
  std::vector<positions_line> records;
  for (const std::string& line : lines_of(out)) {
    // The record starts as zeros and is added even when the line does not parse, so the list keeps
    // one entry per line and later indexes still match.
    positions_line p{};
    char ev[64];
    // All eight conversions must succeed. The e-value is read as text and not used further; the
    // width of 63 leaves room in ev for the closing null.
    EXPECT_EQ(std::sscanf(line.c_str(), "*(%d-%d)(%d-%d) Ev: %63s s: %d/%d %c", &p.a, &p.b, &p.c, &p.d, ev,
                          &p.length1, &p.length2, &p.strand),
              8)
        << line;
    records.push_back(p);
  }
  return records;
}

TEST(FormatsE2e, EveryFormatShowsTheSameAlignments) {
  std::map<int, run_result> runs;
  for (int format = 0; format <= 5; ++format) {
    runs[format] = run_format(format);
    // The checks below index into these outputs, so a failed run ends the test here.
    ASSERT_EQ(runs[format].status, 0) << "format " << format << ": " << runs[format].err;
  }
  std::vector<positions_line> records = positions_of(runs[0].out);
  ASSERT_GE(records.size(), 4u);
  bool reverse_seen = false, forward_seen = false;
  // The conditional expression yields one of the two flags itself, and the assignment sets that
  // one.
  for (const positions_line& p : records) (p.strand == 'r' ? reverse_seen : forward_seen) = true;
  ASSERT_TRUE(reverse_seen && forward_seen) << "the fixture must give records of both strands";

  // Format 1 starts each record with the same positions line.
  std::vector<std::string> full;
  for (const std::string& line : lines_of(runs[1].out))
    if (line.rfind("*(", 0) == 0) full.push_back(line);
  // Comparing the whole lists checks the number and the order of the records as well as their
  // text.
  EXPECT_EQ(full, lines_of(runs[0].out));

  std::vector<std::string> blast = lines_of(runs[2].out);
  std::vector<std::string> light = lines_of(runs[3].out);
  // One header line comes before the records, so record n is at index n + 1. The sizes are
  // asserted because the loop below indexes by record number.
  ASSERT_EQ(blast.size(), records.size() + 1);
  ASSERT_EQ(light.size(), records.size() + 1);
  EXPECT_EQ(blast[0], blast_header);
  EXPECT_EQ(light[0], light_header);

  std::vector<std::string> bed, psl;
  std::vector<std::string> bed_tracks, psl_tracks;
  std::vector<std::string> bed_lines = lines_of(runs[4].out);
  ASSERT_FALSE(bed_lines.empty());
  EXPECT_EQ(bed_lines[0], bed_header);
  for (std::size_t i = 1; i < bed_lines.size(); ++i)
    (bed_lines[i].rfind("track ", 0) == 0 ? bed_tracks : bed).push_back(bed_lines[i]);
  // Format 5 has no header, so unlike format 4 its lines are sorted from the very first one.
  for (const std::string& line : lines_of(runs[5].out)) (line.rfind("track ", 0) == 0 ? psl_tracks : psl).push_back(line);
  ASSERT_EQ(bed.size(), records.size());
  ASSERT_EQ(psl.size(), records.size());
  const std::vector<std::string> expected_tracks = {
      "track name=\"dwv_a_Deformed_wing_virus_1-2500\" description=\"empty\"",
      "track name=\"dwv_b_Deformed_wing_virus_6001-8000\" description=\"empty\""};
  EXPECT_EQ(bed_tracks, expected_tracks);
  EXPECT_EQ(psl_tracks, expected_tracks);

  for (std::size_t n = 0; n < records.size(); ++n) {
    SCOPED_TRACE("record " + std::to_string(n) + ": " + lines_of(runs[0].out)[n]);
    const positions_line& p = records[n];
    bool reverse = p.strand == 'r';
    // Forward-strand first-sequence span, 1-based inclusive, and the second-sequence span.
    int q_begin = reverse ? p.b : p.a, q_end = reverse ? p.a : p.b;
    EXPECT_EQ(q_end - q_begin + 1, p.length1);
    EXPECT_EQ(p.d - p.c + 1, p.length2);

    std::vector<std::string> b = fields_of(blast[n + 1]);
    ASSERT_EQ(b.size(), 12u);
    EXPECT_EQ(b[6], std::to_string(q_begin));
    EXPECT_EQ(b[7], std::to_string(q_end));
    // The tabular format shows the strand by the order of the second pair: the first-sequence
    // positions always rise, and the second-sequence positions are swapped on the reverse strand.
    EXPECT_EQ(b[8], std::to_string(reverse ? p.d : p.c));
    EXPECT_EQ(b[9], std::to_string(reverse ? p.c : p.d));

    std::vector<std::string> l = fields_of(light[n + 1]);
    ASSERT_EQ(l.size(), 9u);
    // This format has a column for the strand, so both pairs rise on either strand.
    EXPECT_EQ(l[0] + " " + l[1] + " " + l[2] + " " + l[3] + " " + l[4] + " " + l[5] + " " + l[6],
              std::to_string(q_begin) + " " + std::to_string(q_end) + " " + std::to_string(p.c) + " " +
                  std::to_string(p.d) + " " + std::to_string(p.length1) + " " + std::to_string(p.length2) + " " +
                  p.strand);

    std::vector<std::string> e = fields_of(bed[n]);
    ASSERT_EQ(e.size(), 9u);
    EXPECT_EQ(e[0], b[0]);
    // BED counts from 0 and leaves the end out, so only the starts are lowered by one: letters 1
    // to 100 become 0 and 100.
    EXPECT_EQ(e[1] + " " + e[2] + " " + e[3] + " " + e[4] + " " + e[5],
              std::to_string(q_begin - 1) + " " + std::to_string(q_end) + " " + (reverse ? "-" : "+") + " " +
                  std::to_string(p.c - 1) + " " + std::to_string(p.d));
    EXPECT_EQ(e[8], b[2]);  // identity

    std::vector<std::string> s = fields_of(psl[n]);
    ASSERT_EQ(s.size(), 21u);
    EXPECT_EQ(s[8], reverse ? "-" : "+");
    EXPECT_EQ(s[9], b[0]);
    // PSL uses the same half-open positions as BED. Column 13 names the second sequence, as column
    // 1 of the tabular format does.
    EXPECT_EQ(s[11] + " " + s[12] + " " + s[13] + " " + s[15] + " " + s[16],
              std::to_string(q_begin - 1) + " " + std::to_string(q_end) + " " + b[1] + " " + std::to_string(p.c - 1) +
                  " " + std::to_string(p.d));
    EXPECT_EQ(s[1], b[4]);  // mismatches
    // Every aligned letter is in a block or against a gap.
    int pairs = 0;
    std::istringstream sizes(s[18]);
    for (std::string v; std::getline(sizes, v, ',');) pairs += std::stoi(v);
    // The block sizes must add up to matches plus mismatches. Letters against a gap are counted
    // apart for each sequence: blocks of 60 and 37 with 3 first-sequence letters against a gap
    // give 97 + 3 = 100 for length1, and 97 for length2.
    EXPECT_EQ(pairs, std::stoi(s[0]) + std::stoi(s[1]));
    EXPECT_EQ(pairs + std::stoi(s[5]), p.length1);
    EXPECT_EQ(pairs + std::stoi(s[7]), p.length2);
    // PSL counts the gaps of each sequence separately, while the tabular format gives one number
    // for both.
    EXPECT_EQ(std::stoi(s[4]) + std::stoi(s[6]), std::stoi(b[5]));  // gap openings
  }
}

TEST(FormatsE2e, EmptyResultGivesTheHeaderOfTheTabularFormatsOnly) {
  // No alignment can have six bits of triplet entropy on every side.
  const std::map<int, std::string> expected = {{0, ""},
                                               {1, ""},
                                               {2, std::string(blast_header) + "\n"},
                                               {3, std::string(light_header) + "\n"},
                                               {4, std::string(bed_header) + "\n"},
                                               {5, ""}};
  // With no records the track lines are missing too, so format 4 is left with its header and
  // format 5 with nothing.
  for (const auto& [format, text] : expected) {
    SCOPED_TRACE("format " + std::to_string(format));
    // There are 64 triplets, so their entropy is at most log2(64) = 6 bits, reached only when all
    // are equally frequent.
    run_result r = run_format(format, {"-e", "6"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text);
  }
}

TEST(FormatsE2e, OutputLimitOfOneWritesOneRecord) {
  struct limit_case {
    int format;
    std::size_t lines;  // header and track lines included
  };
  // Format 4 gives three lines: the header, one track line and one record. Format 5 has no header
  // and gives two. The full output has two track lines, so a track without a written record must
  // not appear.
  for (const limit_case& c : {limit_case{0, 1}, limit_case{3, 2}, limit_case{4, 3}, limit_case{5, 2}}) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    run_result r = run_format(c.format, {"-O", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(r.out).size(), c.lines) << r.out;
  }
}

TEST(FormatsE2e, OutputFileReceivesWhatStandardOutputWouldAndRunsRepeatByteForByte) {
  run_result plain = run_format(1);
  ASSERT_EQ(plain.status, 0) << plain.err;
  run_result again = run_format(1);
  // Standard error is left out: the progress dots of the two strand workers interleave freely.
  EXPECT_EQ(again.out, plain.out);

  for (int format : {1, 5}) {
    SCOPED_TRACE("format " + std::to_string(format));
    // The process id and the format keep the names apart when several test processes share the
    // temporary folder.
    std::string path =
        ::testing::TempDir() + "formats_e2e_output_" + std::to_string(::getpid()) + "_" + std::to_string(format) + ".txt";
    run_result to_file = run_format(format, {"-o", path});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // The file is compared with a fresh run to standard output, so this check also needs runs to
    // repeat byte for byte.
    EXPECT_EQ(vesk_test::read_file(path), run_format(format).out);
    // The checks above do not leave the function when they fail, so the file is removed in that
    // case too.
    std::remove(path.c_str());
  }
}

TEST(FormatsE2e, FailedWriteEndsWithStatusOne) {
  // On Linux /dev/full can be opened, but writes to it fail as on a full disk. The run therefore
  // gets past creating the output and must notice the error while writing or flushing.
  run_result r = run_format(1, {"-o", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The message is searched for and not compared whole, because standard error also carries the
  // progress of the run.
  EXPECT_NE(r.err.find("* Error : the alignments could not be written completely (write error on the output)\n"),
            std::string::npos)
      << r.err;
}

}  // namespace

// The formats that the field's tools read (--format paf, sam, maf, blast6, bed6) in whole
// runs: each carries the alignments of the full format (-d 1) in its order, with the same
// spans and scores; a PAF reader re-spells both sequences from the cg:Z: CIGAR; the -O limit,
// -o and a failed write hold for every format; --names chooses the names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::data_path;
using vesk_test::example_path;
using vesk_test::read_file;
using vesk_test::run_result;
using vesk_test::run_vesk;

// Each name goes to --format as it stands and also picks the branch in from_format and
// record_lines. from_format has no fallback, so a format added here needs its own branch there, or
// every line would give an alignment with default values.
const char* const new_formats[] = {"paf", "sam", "maf", "blast6", "bed6"};

// A final newline adds no empty line, but blank lines inside the text are kept as empty strings,
// so a caller that wants records has to pass over them itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Empty fields between separators are kept, so column numbers hold: "a\t\tb" gives three fields.
// An empty field after a trailing separator is dropped.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, separator);) fields.push_back(f);
  return fields;
}

// The value of a SAM or PAF tag, e.g. "AS:i:".
std::string tag(const std::vector<std::string>& fields, const std::string& name) {
  // The name includes the type and its colon, so the rest of the field is the value: "AS:i:57"
  // with "AS:i:" gives "57". A missing tag fails the test and returns an empty string, on which a
  // caller's std::stol or std::stod throws.
  for (const std::string& f : fields)
    if (f.rfind(name, 0) == 0) return f.substr(name.size());
  ADD_FAILURE() << "no tag " << name;
  return "";
}

struct input_pair {
  const char* name;
  std::string first, second;
};

// Each pair has to give at least three alignments, one or more of them on the reverse strand,
// because the tests below assert both.
std::vector<input_pair> pairs() {
  return {{"virus genomes", example_path("dwv.fasta"), example_path("vdv1.fasta")},
          {"H. pylori slices", data_path("pylori/g27_slice.fasta"), data_path("pylori/sjm180_slice.fasta")},
          {"three H. pylori records", data_path("pylori/g27_three_records.fasta"),
           data_path("pylori/sjm180_slice.fasta")}};
}

// One alignment as a format shows it: names, the first-file span on its forward strand, the
// strand, the second-file span (0-based, end excluded), the raw score if the format shows it
// and the bit score if it shows that.
struct shown_alignment {
  std::string name1, name2;
  // begin1 is below end1 on either strand; the direction is held by strand alone, so spans from
  // different formats compare directly.
  long begin1 = 0, end1 = 0, begin2 = 0, end2 = 0;
  char strand = '?';
  // A negative value means that the format does not show the raw score (blast6, bed6), and the
  // comparison then skips it.
  long score = -1;
  double bitscore = -1;
};

// An alignment takes three consecutive lines here: the positions, the two quoted names and the
// scores. Lines that do not start with "*(" are passed over.
std::vector<shown_alignment> from_full(const std::string& out) {
  std::vector<shown_alignment> all;
  const std::vector<std::string> lines = lines_of(out);
  // The bound is written as an addition because size() is unsigned: size() - 2 would wrap around
  // on an output of fewer than two lines.
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i].rfind("*(", 0) != 0) continue;
    shown_alignment a;
    long p1, p2, p3, p4, l1, l2;
    char ev[64], strand;
    // %63s leaves room for the terminating null in ev. The E-value and the two lengths are read
    // only to reach the strand letter, and the space before %c skips the blank in front of it.
    if (std::sscanf(lines[i].c_str(), "*(%ld-%ld)(%ld-%ld) Ev: %63s s: %ld/%ld %c", &p1, &p2, &p3, &p4, ev, &l1, &l2,
                    &strand) != 8) {
      ADD_FAILURE() << lines[i];
      continue;
    }
    a.strand = strand == 'r' ? '-' : '+';
    // Positions are 1-based with the end included, and those of the first file may run downwards,
    // hence min and max: both (15-10139) and (10139-15) become 14 to 10139. The second file's
    // positions are taken as ascending.
    a.begin1 = std::min(p1, p2) - 1;
    a.end1 = std::max(p1, p2);
    a.begin2 = p3 - 1;
    a.end2 = p4;
    const std::string& names = lines[i + 1];
    // The four quotes on the line delimit the two names, which therefore must not contain a quote
    // themselves.
    const std::size_t q1 = names.find('"'), q2 = names.find('"', q1 + 1);
    const std::size_t q3 = names.find('"', q2 + 1), q4 = names.find('"', q3 + 1);
    a.name1 = names.substr(q1 + 1, q2 - q1 - 1);
    a.name2 = names.substr(q3 + 1, q4 - q3 - 1);
    if (std::sscanf(lines[i + 2].c_str(), "* score = %ld : bitscore = %lf", &a.score, &a.bitscore) != 2)
      ADD_FAILURE() << lines[i + 2];
    all.push_back(a);
  }
  return all;
}

// A CIGAR's letters consumed on the query (=, X, I) and on the reference (=, X, D), and its
// hard clips at each end.
struct cigar_span {
  long query = 0, reference = 0, clip_before = 0, clip_after = 0;
};

// Example: "5H10=2I3D4X7H" gives query 10+2+4 = 16, reference 10+3+4 = 17, clip_before 5 and
// clip_after 7.
cigar_span span_of_cigar(const std::string& cigar) {
  cigar_span s;
  long n = 0;
  bool seen_op = false;
  for (char c : cigar) {
    if (c >= '0' && c <= '9') {
      n = 10 * n + (c - '0');
      continue;
    }
    // A clip counts as leading until some other operation has been seen, and as trailing from then
    // on.
    if (c == 'H')
      (seen_op ? s.clip_after : s.clip_before) += n;
    else {
      seen_op = true;
      if (c == '=' || c == 'X' || c == 'I' || c == 'M') s.query += n;
      if (c == '=' || c == 'X' || c == 'D' || c == 'M') s.reference += n;
    }
    n = 0;
  }
  return s;
}

std::vector<shown_alignment> from_format(const std::string& format, const std::string& out) {
  std::vector<shown_alignment> all;
  const std::vector<std::string> lines = lines_of(out);
  if (format == "maf") {
    // In a MAF block the "a" line is followed by the row of the second file, then by that of the
    // first. The second file's row is expected on the forward strand, so its start needs no
    // conversion.
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
      if (lines[i].rfind("a score=", 0) != 0) continue;
      shown_alignment a;
      a.score = std::stol(lines[i].substr(8));
      std::istringstream second(lines[i + 1]), first(lines[i + 2]);
      std::string s, strand2, text;
      long start2, size2, src2, start1, size1, src1;
      second >> s >> a.name2 >> start2 >> size2 >> strand2 >> src2 >> text;
      first >> s >> a.name1 >> start1 >> size1 >> a.strand >> src1 >> text;
      EXPECT_EQ(strand2, "+");
      a.begin2 = start2;
      a.end2 = start2 + size2;
      // MAF counts the start of a "-" row on the reverse complement. With a source of 100 letters,
      // start 10 and size 20, the forward span is 100-10-20 = 70 to 90.
      a.begin1 = a.strand == '-' ? src1 - start1 - size1 : start1;
      a.end1 = a.begin1 + size1;
      all.push_back(a);
    }
    return all;
  }
  for (const std::string& line : lines) {
    if (format == "sam" && line[0] == '@') continue;
    const std::vector<std::string> f = split(line, '\t');
    shown_alignment a;
    if (format == "paf") {
      // PAF positions are already 0-based, end excluded and on the forward strand, so they are
      // copied unchanged. The values must follow the order in which shown_alignment declares its
      // fields.
      a = {f[0], f[5], std::stol(f[2]), std::stol(f[3]), std::stol(f[7]), std::stol(f[8]), f[4][0],
           std::stol(tag(f, "AS:i:")), std::stod(tag(f, "BS:f:"))};
    } else if (format == "sam") {
      // The read's full length is rebuilt from the CIGAR, which works because the hard clips cover
      // all that lies outside the alignment. For "5H10=20H" on the reverse strand the length is 35
      // and the forward span is 35-5-10 = 20 to 30.
      const cigar_span c = span_of_cigar(f[5]);
      const long size1 = c.clip_before + c.query + c.clip_after;
      a.name1 = f[0];
      a.name2 = f[2];
      // Bit 16 of the SAM flag marks a reverse-strand alignment.
      a.strand = std::stoi(f[1]) & 16 ? '-' : '+';
      // On the reverse strand the clip before the alignment is the end of the read.
      a.begin1 = a.strand == '-' ? size1 - c.clip_before - c.query : c.clip_before;
      a.end1 = a.begin1 + c.query;
      a.begin2 = std::stol(f[3]) - 1;
      a.end2 = a.begin2 + c.reference;
      a.score = std::stol(tag(f, "AS:i:"));
      a.bitscore = std::stod(tag(f, "BS:f:"));
    } else if (format == "blast6") {
      EXPECT_EQ(f.size(), 12u) << line;
      // The strand shows only in the order of the subject positions: 500 then 401 means "-", with
      // the span 400 to 500. The query positions ascend on both strands.
      const long s1 = std::stol(f[8]), s2 = std::stol(f[9]);
      a = {f[0], f[1], std::stol(f[6]) - 1, std::stol(f[7]), std::min(s1, s2) - 1, std::max(s1, s2), s1 <= s2 ? '+' : '-',
           -1, std::stod(f[11])};
    } else if (format == "bed6") {
      EXPECT_EQ(f.size(), 6u) << line;
      // The name column reads name:start-end for the second file. Both separators are searched
      // from the right since a name may hold them too, as "virus-1" does. Its start is 1-based,
      // unlike the BED start column: ":2-10111" becomes 1 to 10111.
      const std::size_t colon = f[3].rfind(':'), dash = f[3].rfind('-');
      a = {f[0], f[3].substr(0, colon), std::stol(f[1]), std::stol(f[2]),
           std::stol(f[3].substr(colon + 1, dash - colon - 1)) - 1, std::stol(f[3].substr(dash + 1)), f[5][0], -1,
           std::stod(f[4])};
    }
    all.push_back(a);
  }
  return all;
}

TEST(ToolFormatsE2e, EachFormatCarriesTheAlignmentsOfTheFullFormat) {
  for (const input_pair& pair : pairs()) {
    SCOPED_TRACE(pair.name);
    const run_result full = run_vesk({"-d", "1", pair.first, pair.second});
    ASSERT_EQ(full.status, 0) << full.err;
    const std::vector<shown_alignment> expected = from_full(full.out);
    ASSERT_GE(expected.size(), 3u);
    for (const char* format : new_formats) {
      SCOPED_TRACE(format);
      // With the names of the full format, which are whole header lines.
      const run_result r = run_vesk({"--format", format, "--names", "full", pair.first, pair.second});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<shown_alignment> got = from_format(format, r.out);
      // This must be an ASSERT: the loop below indexes expected with positions of got.
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t n = 0; n < got.size(); ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const shown_alignment &g = got[n], &e = expected[n];
        EXPECT_EQ(g.name1, e.name1);
        EXPECT_EQ(g.name2, e.name2);
        EXPECT_EQ(g.strand, e.strand);
        EXPECT_EQ(std::vector<long>({g.begin1, g.end1, g.begin2, g.end2}),
                  std::vector<long>({e.begin1, e.end1, e.begin2, e.end2}));
        if (g.score >= 0) {
          EXPECT_EQ(g.score, e.score);
        }
        const std::string f = format;
        if (f == "paf" || f == "sam") {
          // Half a unit of the second decimal, with a little room for floating-point error.
          EXPECT_NEAR(g.bitscore, e.bitscore, 0.0051);
        } else if (f == "blast6") {
          // blastn prints whole bit scores above 99.9, cut toward zero, and one decimal below.
          EXPECT_NEAR(g.bitscore, e.bitscore, e.bitscore > 99.9 ? 1.0 : 0.051);
        } else if (f == "bed6") {
          // A BED score may not exceed 1000, so larger bit scores are compared as 1000. The
          // tolerance allows for rounding to a whole number.
          EXPECT_NEAR(g.bitscore, std::min(1000.0, e.bitscore), 0.51);
        }
      }
    }
  }
}

// The first sequence of each FASTA record, by the first word of its header line.
std::map<std::string, std::string> read_fasta(const std::string& path) {
  std::map<std::string, std::string> records;
  // Points into the map, whose elements stay in place when others are inserted. It is null until
  // the first header, so letters before that are ignored.
  std::string* current = nullptr;
  for (const std::string& line : lines_of(read_file(path))) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      // For ">abc def" the blank is at 4, which gives a length of 3. Without a blank, npos - 1
      // still exceeds the line and substr takes all the rest.
      current = &records[line.substr(1, line.find_first_of(" \t") - 1)];
      continue;
    }
    if (current)
      for (char c : line)
        if (c != '\r') *current += c;
  }
  return records;
}

// The two strings pair up by position and keep the case; U gives A. A letter outside the list
// becomes N, which same_base matches with nothing.
char complement(char c) {
  const std::string from = "ACGTUNacgtun", to = "TGCAANtgcaan";
  const std::size_t at = from.find(c);
  return at == std::string::npos ? 'N' : to[at];
}

// Case is ignored and U equals T, but N equals nothing, not even another N, so such a column has
// to stand under 'X'.
bool same_base(char a, char b) {
  auto fold = [](char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c == 'U' ? 'T' : c;
  };
  return fold(a) == fold(b) && fold(a) != 'N';
}

// A PAF reader as a user writes one: each line's cg:Z: walked over both sequences must find
// equal letters under '=', different ones under 'X', consume exactly the two spans, and give
// the match count of column 10, the block length of column 11 and the NM tag.
TEST(ToolFormatsE2e, PafCigarRespellsBothSequences) {
  for (const input_pair& pair : pairs()) {
    SCOPED_TRACE(pair.name);
    const std::map<std::string, std::string> first = read_fasta(pair.first), second = read_fasta(pair.second);
    const run_result r = run_vesk({"--format", "paf", pair.first, pair.second});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    bool reverse_seen = false;
    for (const std::string& line : lines) {
      SCOPED_TRACE(line.substr(0, 120));
      const std::vector<std::string> f = split(line, '\t');
      ASSERT_GE(f.size(), 17u);
      ASSERT_TRUE(first.count(f[0]) && second.count(f[5]));
      const std::string& q = first.at(f[0]);
      const std::string& t = second.at(f[5]);
      EXPECT_EQ(std::stoul(f[1]), q.size());
      EXPECT_EQ(std::stoul(f[6]), t.size());
      EXPECT_EQ(f[11], "255");
      EXPECT_EQ(f[12], "tp:A:P");
      const long qs = std::stol(f[2]), qe = std::stol(f[3]), ts = std::stol(f[7]), te = std::stol(f[8]);
      std::string query = q.substr(static_cast<std::size_t>(qs), static_cast<std::size_t>(qe - qs));
      // On the reverse strand the CIGAR follows the target forwards, so the query slice, cut out
      // by its forward positions, is reverse-complemented before the walk.
      if (f[4] == "-") {
        reverse_seen = true;
        std::string rc(query.rbegin(), query.rend());
        for (char& c : rc) c = complement(c);
        query = rc;
      }
      const std::string cigar = tag(f, "cg:Z:");
      // i counts from the start of the extracted query slice, whereas j is a position in the whole
      // target; hence the different end checks below. For example, "3=1X2I4=1D" moves i by 10 and
      // j by 9, with 7 matches, 11 columns and 4 edits.
      long i = 0, j = ts, matches = 0, columns = 0, edits = 0, n = 0;
      for (char c : cigar) {
        if (c >= '0' && c <= '9') {
          n = 10 * n + (c - '0');
          continue;
        }
        // Catches an operation with no count or a count of zero, which the inner loop would pass
        // over in silence.
        ASSERT_GT(n, 0);
        for (long k = 0; k < n; ++k) {
          if (c == '=' || c == 'X') {
            ASSERT_LT(i, static_cast<long>(query.size()));
            ASSERT_LT(j, te);
            EXPECT_EQ(same_base(query[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(j)]), c == '=')
                << "column " << columns;
            ++i, ++j;
          } else if (c == 'I') {
            ++i;
          } else if (c == 'D') {
            ++j;
          } else {
            FAIL() << "operation " << c;
          }
          matches += c == '=';
          edits += c != '=';
          ++columns;
        }
        n = 0;
      }
      // Also catches insertions or deletions that run past a span, since the bounds inside the
      // loop are checked only under '=' and 'X'.
      EXPECT_EQ(i, static_cast<long>(query.size()));
      EXPECT_EQ(j, te);
      EXPECT_EQ(std::stol(f[9]), matches);
      EXPECT_EQ(std::stol(f[10]), columns);
      EXPECT_EQ(std::stol(tag(f, "NM:i:")), edits);
    }
    // Without such a line the reverse-complement branch above would go untested.
    EXPECT_TRUE(reverse_seen) << "each pair has reverse-strand alignments";
  }
}

// Lines of a format's output that are records, not header lines.
std::size_t record_lines(const std::string& format, const std::string& out) {
  // A MAF block covers several lines, so only its "a" line counts. The other formats use one line
  // per record, and '@' starts a SAM header line.
  std::size_t n = 0;
  for (const std::string& line : lines_of(out)) {
    if (format == "maf")
      n += line.rfind("a ", 0) == 0;
    else
      n += !line.empty() && line[0] != '@';
  }
  return n;
}

// The spans of a list of alignments, in order.
std::vector<std::vector<long>> spans_of(const std::vector<shown_alignment>& list) {
  std::vector<std::vector<long>> spans;
  // The strand is stored as its character code, so that a single vector comparison covers it along
  // with the positions.
  for (const shown_alignment& a : list) spans.push_back({a.begin1, a.end1, a.begin2, a.end2, a.strand});
  return spans;
}

TEST(ToolFormatsE2e, OutputLimitFileAndWriteErrorHoldForEveryFormat) {
  const std::string first = example_path("dwv.fasta"), second = example_path("vdv1.fasta");
  // -O also bounds what the search keeps, so the three records are those of -d 1 -O 3.
  const run_result full_limited = run_vesk({"-d", "1", "-O", "3", first, second});
  ASSERT_EQ(full_limited.status, 0) << full_limited.err;
  const std::vector<std::vector<long>> three = spans_of(from_full(full_limited.out));
  ASSERT_EQ(three.size(), 3u);
  for (const char* format : new_formats) {
    SCOPED_TRACE(format);
    const run_result all = run_vesk({"--format", format, first, second});
    ASSERT_EQ(all.status, 0) << all.err;
    // More than three records without a limit show that -O 3 really cuts something off.
    ASSERT_GT(record_lines(format, all.out), 3u);

    const run_result limited = run_vesk({"--format", format, "-O", "3", first, second});
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(record_lines(format, limited.out), 3u);
    EXPECT_EQ(spans_of(from_format(format, limited.out)), three);

    const std::string path = ::testing::TempDir() + "tool_formats_e2e_" + format + ".out";
    const run_result to_file = run_vesk({"--format", format, "-o", path, first, second});
    EXPECT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // SAM's @PG line records the command line, which names the file.
    auto without_program_line = [](const std::string& text) {
      std::string kept;
      for (const std::string& line : lines_of(text))
        if (line.rfind("@PG\t", 0) != 0) kept += line + "\n";
      return kept;
    };
    // Compared inside EXPECT_TRUE so that a mismatch does not print both whole outputs.
    EXPECT_TRUE(without_program_line(read_file(path)) == without_program_line(all.out));
    std::remove(path.c_str());

    // On Linux every write to /dev/full fails as if the disk had no space left.
    const run_result full_disk = run_vesk({"--format", format, "-o", "/dev/full", first, second});
    EXPECT_EQ(full_disk.status, 1);
    EXPECT_NE(full_disk.err.find("* Error : the alignments could not be written completely (write error on the output)\n"),
              std::string::npos);
  }
}

TEST(ToolFormatsE2e, NamesAreFirstWordsForTheseFormatsAndWholeLinesForTheOthersUnlessAsked) {
  const std::string first = example_path("dwv.fasta"), second = example_path("vdv1.fasta");
  const std::string word1 = "gi|71480055|ref|NC_004830.2|", word2 = "gi|56121875|ref|NC_006494.1|";
  const std::string line1 = word1 + "_Deformed_wing_virus,_complete_genome";
  const std::string line2 = word2 + "_Varroa_destructor_virus-1,_complete_genome";
  struct naming_case {
    std::vector<std::string> options;
    std::string expected_start;  // the start of the first line that is a record
  };
  const naming_case cases[] = {
      {{"--format", "bed6"}, word1 + "\t14\t10139\t" + word2 + ":2-10111\t"},
      {{"--format", "bed6", "--names", "full"}, line1 + "\t14\t10139\t" + line2 + ":2-10111\t"},
      {{"--format", "blast6"}, word1 + "\t" + word2 + "\t84.123\t"},
      {{"--format", "paf", "--names", "full"}, line1 + "\t10140\t"},
      {{"-d", "2"}, line1 + "\t" + line2 + "\t84.12\t"},
      {{"-d", "2", "--names", "first-word"}, word1 + "\t" + word2 + "\t84.12\t"},
      {{"-d", "4"}, line1 + "\t14\t10139\t+\t"},
      {{"-d", "4", "--names", "first-word"}, word1 + "\t14\t10139\t+\t"},
  };
  for (const naming_case& c : cases) {
    std::vector<std::string> args = c.options;
    // Built before the file paths are appended, so the trace shows only the options of the case.
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    args.push_back(first);
    args.push_back(second);
    const run_result r = run_vesk(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string record;
    for (const std::string& line : lines_of(r.out))
      if (line[0] != '#' && line.rfind("track", 0) != 0) {
        record = line;
        break;
      }
    // If no record was found, record is empty and the comparison fails; substr also accepts a
    // record shorter than the expected start.
    EXPECT_EQ(record.substr(0, c.expected_start.size()), c.expected_start);
  }
  // BED's track lines follow the same choice.
  const run_result bed = run_vesk({"-d", "4", "--names", "first-word", first, second});
  EXPECT_NE(bed.out.find("\ntrack name=\"" + word1 + "\" description=\"empty\"\n"), std::string::npos);
}

}  // namespace

// The dot plot and the summary as a user gets them. The summary must agree with what the
// BLAST-like output of the same run says (spans joined per record, identities weighted by
// length); the dot plot, drawn by a real SVG renderer (rsvg-convert), must show every
// alignment where its positions say, in its strand's colour, on a clean background. Both files
// are written only when the alignments are: never truncated by a command line that fails, never
// onto an input file, and a failed write ends the run with a message and status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_vesk.h"
#include "support/png_reading.h"
#include "support/svg_reading.h"
#include "support/tsv.h"

namespace {

using vesk_test::data_path;
using vesk_test::example_path;
using vesk_test::read_file;
using vesk_test::run_result;
using vesk_test::run_vesk;
using vesk_test::svg_element;

// Names of this process alone: test programs run at once, and other trees may share the folder.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "overview_e2e_" + std::to_string(::getpid()) + "_" + name;
}

// The result is true when the shell could be started and the command ended with status 0. The
// command's own output is discarded, so a failure shows up only in the message of the calling
// test.
bool shell_succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The records of a FASTA file as vesk names them (blanks become '_'), with their lengths.
struct record {
  std::string name;
  long long length = 0;
};

// A '>' line opens a record and the lines below it add their letters to the last one opened. The
// file must therefore have a '>' line before any sequence text, because back() needs a record to
// exist.
std::vector<record> records_of(const std::string& path) {
  std::vector<record> records;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      std::string name = line.substr(1);
      // The names serve as keys for the columns of the program's output, and tabular_lines splits
      // those at white space, so they must be free of blanks on both sides.
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '\t', '_');
      records.push_back({name, 0});
    } else {
      // The negation turns whatever nonzero value isspace gives into 0 or 1, so each character
      // adds at most one. Blanks and carriage returns are not counted. The cast keeps bytes above
      // 127 from reaching isspace as negative values, which is undefined.
      for (char c : line) records.back().length += !std::isspace(static_cast<unsigned char>(c));
    }
  }
  return records;
}

// One line of -d 2, positions made 0-based half-open on the forward strands.
struct tabular_line {
  std::string query, subject;
  double identity;
  long long length;
  // Suffix 1 is the query, from the first file, and 2 the subject. With half-open spans, end minus
  // begin is the number of letters covered, as union_length needs.
  long long begin1, end1, begin2, end2;
  bool reverse;
};

// Turns the standard output of a -d 2 run into spans that can be joined and drawn. Mismatches and
// gaps are read just to reach the positions behind them, and columns after the tenth are ignored.
std::vector<tabular_line> tabular_lines(const std::string& out) {
  std::vector<tabular_line> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    tabular_line t{};
    long long mismatches, gaps, qs, qe, ss, se;
    fields >> t.query >> t.subject >> t.identity >> t.length >> mismatches >> gaps >> qs >> qe >> ss >> se;
    // An ASSERT cannot be used in a function that returns a value, so a malformed line is reported
    // here and still added to the result.
    EXPECT_FALSE(fields.fail()) << line;
    // Printed positions are 1-based and inclusive: 101 to 200 becomes begin 100 and end 200, a
    // span of 100 letters. Taking min and max gives the same span when the positions are printed
    // in descending order.
    t.begin1 = std::min(qs, qe) - 1;
    t.end1 = std::max(qs, qe);
    t.begin2 = std::min(ss, se) - 1;
    t.end2 = std::max(ss, se);
    // The strand is read from the order of the subject positions: 200 to 101 is a reverse
    // alignment over the span 100 to 200.
    t.reverse = ss > se;
    lines.push_back(t);
  }
  return lines;
}

// Repeated lines are kept, so comparing two results also catches a line printed once in one run
// and twice in the other.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Counts the letters covered by at least one span. The spans are taken by value because they are
// sorted here. For 0-10, 5-20 and 30-40 the first two join to 20 letters and the last adds 10,
// giving 30. No spans give 0.
long long union_length(std::vector<std::pair<long long, long long>> spans) {
  std::sort(spans.begin(), spans.end());
  long long total = 0, begin = -1, end = -1;
  for (const auto& [b, e] : spans) {
    // The start value of -1 lies below every 0-based begin, so the first span closes an empty
    // stretch of length 0. A span that begins exactly at the current end extends it, which leaves
    // the total unchanged.
    if (b > end) {
      total += end - begin;
      begin = b;
      end = e;
    } else {
      end = std::max(end, e);
    }
  }
  return total + (end - begin);
}

// Formats a share as the summary prints it, so cells can be compared as text: 1 of 3 letters is
// "0.3333". The casts prevent an integer division, which would give 0 for any part smaller than
// the whole.
std::string fraction(long long part, long long whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

struct comparison {
  const char* name;
  std::vector<std::string> options;
  std::string first, second;  // second empty: the first file against itself
  // Repeats the number given to -S in the options, because the test needs it to work out the first
  // file's length in the total line. The two must be changed together; 0 means that every record
  // counts.
  int selected = 0;           // -S
};

// The dot plot test picks entries 0, 2 and 3 by index and needs a second file in each, so new
// entries belong at the end of the list.
std::vector<comparison> comparisons() {
  const std::string slice1 = data_path("pylori/g27_slice.fasta"), slice2 = data_path("pylori/sjm180_slice.fasta");
  const std::string three = data_path("pylori/g27_three_records.fasta");
  return {
      {"virus pair", {}, example_path("dwv.fasta"), example_path("vdv1.fasta")},
      {"virus pair, reverse strand only", {"-r", "1"}, example_path("dwv.fasta"), example_path("vdv1.fasta")},
      {"H. pylori slices", {}, slice1, slice2},
      {"H. pylori, three records against one", {}, three, slice2},
      {"H. pylori, one record against three", {}, slice2, three},
      {"H. pylori slice against itself", {}, slice1, ""},
      {"only the alignments written enter (-O 20)", {"-O", "20"}, slice1, slice2},
      {"one selected record of the first file (-S 2)", {"-S", "2"}, three, slice2, 2},
  };
}

// Options come first and files last. A comparison of a file with itself passes that file once and
// leaves the second name out.
std::vector<std::string> arguments(const comparison& c, std::vector<std::string> extra) {
  std::vector<std::string> args = c.options;
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(c.first);
  if (!c.second.empty()) args.push_back(c.second);
  return args;
}

// Recomputes each figure of the summary from the alignment lines and the input files, so the
// expected values do not come from the summary itself. The path runs from records_of and
// tabular_lines through spans grouped by record to union_length and fraction.
TEST(OverviewE2e, SummaryAgreesWithTheBlastLikeOutputOfTheSameRun) {
  for (const comparison& c : comparisons()) {
    SCOPED_TRACE(c.name);
    const std::string summary = temp_path("summary.tsv");
    const run_result with = run_vesk(arguments(c, {"-d", "2", "--summary", summary}));
    const run_result without = run_vesk(arguments(c, {"-d", "2"}));
    ASSERT_EQ(with.status, 0) << with.err;
    // Asking for the summary changes nothing else. The lines of standard error are compared as
    // a set: the two strands' workers write their -O warnings in an order of their own.
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(sorted_lines(vesk_test::normalised_err(with.err)), sorted_lines(vesk_test::normalised_err(without.err)));

    const std::vector<record> first = records_of(c.first);
    const std::vector<record> second = records_of(c.second.empty() ? c.first : c.second);
    // Record names must be unique within a file, since a repeated name would keep just its last
    // index and draw the other record's alignments to it.
    std::map<std::string, std::size_t> index1, index2;
    for (std::size_t i = 0; i < first.size(); ++i) index1[first[i].name] = i;
    for (std::size_t i = 0; i < second.size(); ++i) index2[second[i].name] = i;

    // From the BLAST-like lines: spans per pair and per record, identities weighted by length.
    struct pair_figures {
      std::vector<std::pair<long long, long long>> spans1, spans2;
      double identity_length = 0;
      long long length = 0, count = 0;
    };
    // Keyed by record numbers rather than names, so that iteration follows the order of the
    // records in the files and not the alphabet.
    std::map<std::pair<std::size_t, std::size_t>, pair_figures> pairs;
    // Spans per record over all its partners, needed for the total line. Letters 0-100 aligned to
    // two different subjects count 100 in each pair's row but only 100 once in the total, so the
    // rows cannot simply be added up.
    std::map<std::size_t, std::vector<std::pair<long long, long long>>> per_first, per_second;
    pair_figures all;
    const std::vector<tabular_line> lines = tabular_lines(with.out);
    ASSERT_FALSE(lines.empty());
    for (const tabular_line& t : lines) {
      // A name in the output that no input record carries makes at() throw, which fails the test.
      const std::size_t q = index1.at(t.query), s = index2.at(t.subject);
      // Each line enters both the figures of its pair and those of the whole run. Naming the pair
      // here also creates its entry when this is its first alignment.
      for (pair_figures* p : {&pairs[{q, s}], &all}) {
        p->identity_length += t.identity * static_cast<double>(t.length);
        p->length += t.length;
        ++p->count;
      }
      pairs[{q, s}].spans1.emplace_back(t.begin1, t.end1);
      pairs[{q, s}].spans2.emplace_back(t.begin2, t.end2);
      per_first[q].emplace_back(t.begin1, t.end1);
      per_second[s].emplace_back(t.begin2, t.end2);
    }

    const auto rows = vesk_test::tab_separated_rows(read_file(summary));
    // Pairs without an alignment get no row. This has to be an ASSERT, because the rows are
    // indexed without further checks below.
    ASSERT_EQ(rows.size(), pairs.size() + 2);  // header, pairs, total
    EXPECT_EQ(rows.front()[0], "first_record");
    // The identities of -d 2 are rounded to two decimals, the summary's too.
    const double identity_tolerance = 0.0101;
    std::size_t row = 1;
    for (const auto& [key, p] : pairs) {  // in record order, as the summary writes them
      SCOPED_TRACE("pair " + first[key.first].name + " / " + second[key.second].name);
      const std::vector<std::string>& cells = rows[row++];
      ASSERT_EQ(cells.size(), 10u);
      const long long aligned1 = union_length(p.spans1), aligned2 = union_length(p.spans2);
      EXPECT_EQ(cells[0], first[key.first].name);
      EXPECT_EQ(cells[1], second[key.second].name);
      EXPECT_EQ(cells[2], std::to_string(first[key.first].length));
      EXPECT_EQ(cells[3], std::to_string(second[key.second].length));
      EXPECT_EQ(cells[4], std::to_string(aligned1));
      EXPECT_EQ(cells[5], std::to_string(aligned2));
      EXPECT_EQ(cells[6], fraction(aligned1, first[key.first].length));
      EXPECT_EQ(cells[7], fraction(aligned2, second[key.second].length));
      // Rounding puts each line's identity off by at most 0.005, and so their weighted mean;
      // rounding the cell adds up to 0.005 more. The tolerance covers this sum of 0.01 with a
      // little to spare.
      EXPECT_NEAR(std::atof(cells[8].c_str()), p.identity_length / static_cast<double>(p.length), identity_tolerance);
      EXPECT_EQ(cells[9], std::to_string(p.count));
    }

    const std::vector<std::string>& total = rows.back();
    ASSERT_EQ(total.size(), 10u);
    long long length1 = 0, length2 = 0, aligned1 = 0, aligned2 = 0;
    // With -S 2 just the record at index 1 adds its length, so the aligned fraction is measured
    // against the letters that were searched. The second file counts in full either way.
    for (std::size_t i = 0; i < first.size(); ++i)
      if (c.selected == 0 || i + 1 == static_cast<std::size_t>(c.selected)) length1 += first[i].length;
    for (const record& r : second) length2 += r.length;
    // Spans are joined record by record and then added, because positions start again at 0 in each
    // record and spans of different records must not be merged.
    for (auto& [q, spans] : per_first) aligned1 += union_length(spans);
    for (auto& [s, spans] : per_second) aligned2 += union_length(spans);
    EXPECT_EQ(total[0], c.first);
    EXPECT_EQ(total[1], c.second.empty() ? c.first : c.second);
    EXPECT_EQ(total[2], std::to_string(length1));
    EXPECT_EQ(total[3], std::to_string(length2));
    EXPECT_EQ(total[4], std::to_string(aligned1));
    EXPECT_EQ(total[5], std::to_string(aligned2));
    EXPECT_EQ(total[6], fraction(aligned1, length1));
    EXPECT_EQ(total[7], fraction(aligned2, length2));
    EXPECT_NEAR(std::atof(total[8].c_str()), all.identity_length / static_cast<double>(all.length),
                identity_tolerance);
    EXPECT_EQ(total[9], std::to_string(lines.size()));
    std::remove(summary.c_str());
  }
}

// ---- the dot plot, rendered ----

struct colour {
  int r, g, b;
};

// Expects one leading character and six hex digits: "#ff8000" gives 255, 128 and 0.
colour colour_of(const std::string& hex) {
  const long v = std::strtol(hex.c_str() + 1, nullptr, 16);
  return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
}

// The squared distance between the colours, which is enough for comparisons and avoids a root. The
// fourth component of the pixel is left out.
int distance2(const std::array<int, 4>& p, colour c) {
  return (p[0] - c.r) * (p[0] - c.r) + (p[1] - c.g) * (p[1] - c.g) + (p[2] - c.b) * (p[2] - c.b);
}

// A pixel of colour `c` within `radius` pixels of (x, y): mostly that colour, more than the
// anti-aliasing of a line's edge leaves, and nearer to it than to the other strand's colour.
bool colour_near(const vesk_test::rgba_image& image, double x, double y, colour c, colour other, int radius = 2) {
  // The squared distance from the colour to the white background, the scale against which a
  // pixel's fading is judged.
  const int white_distance = (255 - c.r) * (255 - c.r) + (255 - c.g) * (255 - c.g) + (255 - c.b) * (255 - c.b);
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
      // Places near the edge of the picture are searched as far as the picture reaches.
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      const std::array<int, 4> p = image.at(px, py);
      // Nine times the squared distance means a third of the plain distance. A pixel blended with
      // a quarter of white gives 9/16 of the white distance and passes, while one blended with
      // half gives 9/4 and does not.
      if (distance2(p, c) * 9 < white_distance && distance2(p, c) < distance2(p, other)) return true;
    }
  }
  return false;
}

// Projects the point onto the line and clamps the foot to the segment. From (13, 4) to the segment
// (0, 0)-(10, 0), t is 1.3, cut to 1, and the distance is 5. A segment of length 0 is treated as a
// point.
double distance_to_segment(double x, double y, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1, length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((x - x1) * dx + (y - y1) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (x1 + t * dx), y - (y1 + t * dy));
}

struct drawn_alignment {
  double x1, y1, x2, y2;  // picture pixels, from the -d 2 positions through the frame
  bool reverse;
  double pixels() const { return std::hypot(x2 - x1, y2 - y1); }
};

// Computes from the printed positions where each line should lie, then looks at the rendered
// pixels there and in the empty areas. Both checks are needed: the first would accept a plot full
// of extra lines, the second one with no lines at all.
TEST(OverviewE2e, DotplotRenderedByAnSvgRendererShowsEachAlignmentWhereItsPositionsSay) {
  if (!shell_succeeds("command -v rsvg-convert"))
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  const std::vector<comparison> all = comparisons();
  for (const comparison& c : {all[0], all[2], all[3]}) {
    SCOPED_TRACE(c.name);
    const std::string svg_path = temp_path("plot.svg"), png_path = temp_path("plot.png");
    const run_result r = run_vesk(arguments(c, {"-d", "2", "--dotplot", svg_path}));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(shell_succeeds("rsvg-convert -f png -o " + png_path + " " + svg_path)) << "rsvg-convert failed";
    const std::string svg = read_file(svg_path);
    const vesk_test::rgba_image image = vesk_test::read_png(read_file(png_path));
    const vesk_test::svg_frame frame = vesk_test::svg_plot_frame(svg);
    // Frame coordinates from the SVG are used directly as pixels below, so the rendered picture
    // must at least hold the whole frame.
    ASSERT_GE(image.width, frame.x + frame.width);
    ASSERT_GE(image.height, frame.y + frame.height);
    // The colours are read from the plot itself, so the test holds when the palette changes.
    const colour forward = colour_of(vesk_test::svg_attribute(svg_element(svg, "<path class=\"forward\""), "stroke"));
    const colour reverse = colour_of(vesk_test::svg_attribute(svg_element(svg, "<path class=\"reverse\""), "stroke"));

    // Where the -d 2 positions put each alignment: records end to end along each axis.
    const std::vector<record> first = records_of(c.first), second = records_of(c.second);
    std::map<std::string, long long> start1, start2;
    long long letters1 = 0, letters2 = 0;
    // The start is stored before the length is added: records of 100 and 50 letters start at 0 and
    // 100, and the axis has 150 letters.
    for (const record& rec : first) start1[rec.name] = letters1, letters1 += rec.length;
    for (const record& rec : second) start2[rec.name] = letters2, letters2 += rec.length;
    auto x = [&](const std::string& name, long long p) {
      return frame.x + static_cast<double>(start1.at(name) + p) * frame.width / static_cast<double>(letters1);
    };
    // Picture rows count downwards while subject positions grow upwards, so the axis is flipped.
    // In a frame at y 10 with height 200, position 0 lies at 210 and the end of the last record at
    // 10.
    auto y = [&](const std::string& name, long long p) {
      return frame.y + frame.height - static_cast<double>(start2.at(name) + p) * frame.height / static_cast<double>(letters2);
    };
    std::vector<drawn_alignment> drawn;
    for (const tabular_line& t : tabular_lines(r.out)) {
      // On the reverse strand the start of the query span faces the end of the subject span, so
      // the line falls from left to right instead of rising.
      if (t.reverse)
        drawn.push_back({x(t.query, t.begin1), y(t.subject, t.end2), x(t.query, t.end1), y(t.subject, t.begin2), true});
      else
        drawn.push_back({x(t.query, t.begin1), y(t.subject, t.begin2), x(t.query, t.end1), y(t.subject, t.end2), false});
    }
    ASSERT_FALSE(drawn.empty());

    // The longest forward alignment (the main diagonal of the virus pair) in the forward
    // colour all along.
    const auto longest = std::max_element(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) {
      // Reverse alignments count as length 0, so one can be chosen only if no forward alignment
      // has any length; the check after the search catches that.
      return (a.reverse ? 0 : a.pixels()) < (b.reverse ? 0 : b.pixels());
    });
    ASSERT_FALSE(longest->reverse);
    // Nine inner points from a tenth to nine tenths of the way; the ends are left out.
    for (int k = 1; k < 10; ++k) {
      const double t = k / 10.0;
      const double px = longest->x1 + t * (longest->x2 - longest->x1), py = longest->y1 + t * (longest->y2 - longest->y1);
      EXPECT_TRUE(colour_near(image, px, py, forward, reverse)) << "main diagonal at " << px << "," << py;
    }
    // Every reverse alignment of two pixels or more, in the reverse colour (drawn over the
    // forward ones): along it when it is long, at its middle when it is short.
    int reverse_checked = 0;
    for (const drawn_alignment& a : drawn) {
      if (!a.reverse || a.pixels() < 2) continue;
      ++reverse_checked;
      const std::vector<double> places = a.pixels() >= 6 ? std::vector<double>{0.25, 0.5, 0.75} : std::vector<double>{0.5};
      for (double t : places)
        EXPECT_TRUE(colour_near(image, a.x1 + t * (a.x2 - a.x1), a.y1 + t * (a.y2 - a.y1), reverse, forward))
            << "reverse alignment at " << a.x1 << "," << a.y1 << " (" << a.pixels() << " pixels)";
    }
    // Without this, a run that drew no reverse alignment of two pixels would pass with nothing
    // checked.
    EXPECT_GT(reverse_checked, 0);
    // Away from every alignment and from the record boundaries, the plot is white.
    std::vector<double> boundaries_x, boundaries_y;
    // The start of each record, including the first one, whose boundary coincides with the edge of
    // the frame.
    for (const auto& [name, s] : start1) boundaries_x.push_back(x(name, 0));
    for (const auto& [name, s] : start2) boundaries_y.push_back(y(name, 0));
    int white_checked = 0;
    // Samples a grid with 9 pixels between points, starting 4 pixels inside the frame so that its
    // border is not taken for a stain.
    for (double py = frame.y + 4; py < frame.y + frame.height - 4; py += 9) {
      for (double px = frame.x + 4; px < frame.x + frame.width - 4; px += 9) {
        bool clear = true;
        // The distances of 5 pixels here and 3 from the boundaries leave room for the width of the
        // lines and their blurred edges.
        for (const drawn_alignment& a : drawn) clear = clear && distance_to_segment(px, py, a.x1, a.y1, a.x2, a.y2) > 5;
        for (double b : boundaries_x) clear = clear && std::fabs(px - b) > 3;
        for (double b : boundaries_y) clear = clear && std::fabs(py - b) > 3;
        if (!clear) continue;
        ++white_checked;
        const std::array<int, 4> p = image.at(static_cast<int>(px), static_cast<int>(py));
        EXPECT_TRUE(p[0] >= 250 && p[1] >= 250 && p[2] >= 250) << "not white at " << px << "," << py;
      }
    }
    // Guards against a plot so crowded, or a frame so small, that hardly any background was looked
    // at.
    EXPECT_GT(white_checked, 1000);
    std::remove(svg_path.c_str());
    std::remove(png_path.c_str());
  }
}

TEST(OverviewE2e, AnyRecordNameMakesAPictureTheRendererReads) {
  if (!shell_succeeds("command -v rsvg-convert"))
    GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  const std::string fasta = temp_path("odd_names.fa"), svg = temp_path("odd.svg"), png = temp_path("odd.png");
  {
    // The DWV genome under a name of XML's special characters and a byte that is not UTF-8.
    std::ofstream out(fasta, std::ios::binary);
    std::string genome = read_file(example_path("dwv.fasta"));
    // The header is replaced and the sequence kept from after the first line break. The hex escape
    // ends before 't', which is not a hex digit. The enclosing block closes the stream, so the
    // file is complete before the run reads it.
    out << ">a<b>&\"c'd \xe9t\xe9\n" << genome.substr(genome.find('\n') + 1);
  }
  const run_result r = run_vesk({"--dotplot", svg, "-d", "0", fasta, example_path("vdv1.fasta")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(shell_succeeds("rsvg-convert -f png -o " + png + " " + svg)) << read_file(svg).substr(0, 2000);
  // Blanks become '_', each \xe9 byte becomes '?', and the five special characters become
  // entities. The closing tag in the search text makes sure that nothing follows the name.
  EXPECT_NE(read_file(svg).find(">a&lt;b&gt;&amp;&quot;c&apos;d_?t?</text>"), std::string::npos);
  for (const std::string& path : {fasta, svg, png}) std::remove(path.c_str());
}

// ---- when and where the files are written ----

std::string usage() { return read_file(data_path("cli/usage_default.txt")); }

// Standard error is compared in full, so each case must stop at its one message followed by the
// usage text, with no trace of a search.
TEST(OverviewE2e, NamesThatCannotBeWrittenAreRefusedBeforeTheSearch) {
  const std::string input = temp_path("input.fa");
  const std::string genome = read_file(example_path("vdv1.fasta"));
  { std::ofstream(input, std::ios::binary) << genome; }
  const std::string dwv = example_path("dwv.fasta");
  struct refusal {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const refusal cases[] = {
      {"summary in a missing folder",
       {"--summary", "/nonexistent_dir/s.tsv", dwv},
       "Can't create file \"/nonexistent_dir/s.tsv\""},
      {"dot plot onto a folder", {"--dotplot", ::testing::TempDir(), dwv}, "Can't create file \"" + ::testing::TempDir() + "\""},
      {"dot plot onto the second input file",
       {"--dotplot", input, dwv, input},
       "\"--dotplot\" would overwrite the input file \"" + input + "\""},
      {"summary onto the only input file", {"--summary", input, input}, "\"--summary\" would overwrite the input file \"" + input + "\""},
      {"both onto one file",
       {"--dotplot", temp_path("same"), "--summary", temp_path("same"), dwv},
       "\"--dotplot\" and \"--summary\" name the same file \"" + temp_path("same") + "\""},
      {"empty name", {"--dotplot", "", dwv}, "\"--dotplot\" found without filename"},
      {"no name", {dwv, "--summary"}, "\"--summary\" found without filename"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run_vesk(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "** ERROR:\n  " + c.message + "\n" + usage());
  }
  // The refusals must come before anything is opened for writing: the input named as an output
  // keeps its bytes, and the name shared by both options is not created.
  EXPECT_EQ(read_file(input), genome);
  EXPECT_FALSE(std::ifstream(temp_path("same")).good());
  std::remove(input.c_str());
}

TEST(OverviewE2e, ACommandLineErrorLeavesTheFilesAsTheyWere) {
  const std::string existing = temp_path("existing.tsv"), absent = temp_path("absent.svg");
  { std::ofstream(existing) << "earlier results\n"; }
  // Clears a leftover of the same name, which would otherwise look like a file created by this
  // run.
  std::remove(absent.c_str());
  // The faulty -d follows both file options, so the two names have already been read when the
  // error is found. Opening the files while reading the options would empty one and create the
  // other.
  const run_result r =
      run_vesk({"--summary", existing, "--dotplot", absent, "-d", "9", example_path("dwv.fasta")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(existing), "earlier results\n");
  EXPECT_FALSE(std::ifstream(absent).good());
  std::remove(existing.c_str());
}

// The device /dev/full can be opened but refuses every write for lack of space, so the failure
// appears when the data is written and not when the name is checked.
TEST(OverviewE2e, AFailedWriteEndsTheRunWithItsMessageAfterTheReports) {
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::string> pair = {example_path("dwv.fasta"), example_path("vdv1.fasta")};
  const run_result plain = run_vesk({"-d", "3", pair[0], pair[1]});
  struct failure {
    const char* name;
    std::vector<std::string> options;
    std::string messages;
    // False when the alignments themselves go to the full device through -o, in which case
    // standard output must stay empty.
    bool alignments_written;
  };
  const failure cases[] = {
      {"dot plot",
       {"--dotplot", "/dev/full"},
       "* Error : the dot plot could not be written completely to \"/dev/full\" (No space left on device)\n",
       true},
      {"summary",
       {"--summary", "/dev/full"},
       "* Error : the summary could not be written completely to \"/dev/full\" (No space left on device)\n",
       true},
      {"alignments and summary",
       {"-o", "/dev/full", "--summary", "/dev/full"},
       "* Error : the alignments could not be written completely (write error on the output)\n"
       "* Error : the summary could not be written completely to \"/dev/full\" (No space left on device)\n",
       false},
  };
  for (const failure& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-d", "3"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), pair.begin(), pair.end());
    const run_result r = run_vesk(args);
    EXPECT_EQ(r.status, 1);
    // A failed plot or summary must not cost the user the alignments, which still have to match
    // those of the plain run.
    EXPECT_EQ(r.out, c.alignments_written ? plain.out : "");
    // The reports come first, as in a run without the failure; the messages end the run.
    EXPECT_EQ(vesk_test::without_time_lines(r.err), vesk_test::without_time_lines(plain.err) + c.messages);
  }
}

}  // namespace

// The dot plot as written: every alignment where its positions say, read back from the paths
// through the plot frame; one path per strand however many alignments; record names that never
// crowd each other and are escaped; record boundaries; the title.
#include "output/dotplot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "output/output_test_support.h"
#include "support/svg_reading.h"

namespace vesk {
namespace {

using vesk_test::svg_segment;

class DotplotTest : public vesk_test::output_fixture {
 protected:
  // `first` and `second`: the record lengths of each file (letters do not matter here);
  // `names`: the names of the records of both files, by default q0, q1 ... and s0, s1 ...
  void set_records(const std::vector<int>& first, const std::vector<int>& second,
                   const std::vector<std::string>& names = {}) {
    std::vector<std::pair<std::string, std::string>> a, b;
    for (std::size_t i = 0; i < first.size(); ++i)
      a.push_back({i < names.size() ? names[i] : "q" + std::to_string(i),
                   std::string(static_cast<std::size_t>(first[i]), 'A')});
    for (std::size_t i = 0; i < second.size(); ++i)
      b.push_back({i < names.size() ? names[i] : "s" + std::to_string(i),
                   std::string(static_cast<std::size_t>(second[i]), 'C')});
    set_files(a, b);
  }
  overview_settings overview() const {
    overview_settings s = output_fixture::overview();
    s.options = "-m 35 -a 10";
    return s;
  }
  std::string plot(const std::vector<reported_alignment>& a) { return plot(overview(), a); }
  std::string plot(const overview_settings& s, const std::vector<reported_alignment>& a) {
    vesk_test::captured_output out;
    write_dotplot(s, a, out.writer());
    return out.text();
  }
  // Where an alignment must be drawn: its ends through the frame, the first file along x and
  // the second upwards along y, records end to end.
  svg_segment expected(const vesk_test::svg_frame& f, const reported_alignment& a) const {
    long long x_letters = 0, y_letters = 0, x_before = 0, y_before = 0;
    for (int k = 0; k < settings.first.nbchunks; ++k) {
      if (k < a.query_chunk) x_before += settings.first.chunk_sizes[k];
      x_letters += settings.first.chunk_sizes[k];
    }
    for (int k = 0; k < settings.second.nbchunks; ++k) {
      if (k < a.subject_chunk) y_before += settings.second.chunk_sizes[k];
      y_letters += settings.second.chunk_sizes[k];
    }
    auto x = [&](int p) { return f.x + static_cast<double>(x_before + p) * f.width / static_cast<double>(x_letters); };
    auto y = [&](int p) {
      return f.y + f.height - static_cast<double>(y_before + p) * f.height / static_cast<double>(y_letters);
    };
    // A reverse alignment runs down: its first-file start pairs with its second-file end.
    if (a.reverse) return {x(a.begin1), y(a.end2), x(a.end1), y(a.begin2)};
    return {x(a.begin1), y(a.begin2), x(a.end1), y(a.end2)};
  }
};

bool near(const svg_segment& a, const svg_segment& b, double tolerance) {
  return std::fabs(a.x1 - b.x1) <= tolerance && std::fabs(a.y1 - b.y1) <= tolerance &&
         std::fabs(a.x2 - b.x2) <= tolerance && std::fabs(a.y2 - b.y2) <= tolerance;
}

reported_alignment random_alignment(unsigned& state, const vesk::sequence_view& first,
                                    const vesk::sequence_view& second) {
  auto next = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
  };
  reported_alignment a{};
  a.query_chunk = next(first.nbchunks);
  a.subject_chunk = next(second.nbchunks);
  const int size1 = first.chunk_sizes[a.query_chunk], size2 = second.chunk_sizes[a.subject_chunk];
  const int length = 1 + next(std::min(size1, size2) / 2);
  a.begin1 = next(size1 - length + 1);
  a.end1 = a.begin1 + length;
  a.begin2 = next(size2 - length + 1);
  a.end2 = a.begin2 + length;
  a.reverse = next(2) == 1;
  a.identity = 90;
  a.length = length;
  return a;
}

TEST_F(DotplotTest, EverySegmentLiesWhereItsAlignmentIs) {
  struct layout_case {
    const char* name;
    std::vector<int> first, second;
  };
  const layout_case cases[] = {
      {"one record each, same length", {10000}, {10000}},
      {"longer second file", {3000}, {9000}},
      {"three records against two", {4000, 500, 2500}, {6000, 1000}},
      {"a short file against a long one: the short axis keeps its minimum", {700}, {50000}},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.name);
    set_records(c.first, c.second);
    unsigned state = 7;
    std::vector<reported_alignment> alignments;
    for (int i = 0; i < 300; ++i) alignments.push_back(random_alignment(state, settings.first, settings.second));
    const std::string svg = plot(alignments);
    const vesk_test::svg_frame frame = vesk_test::svg_plot_frame(svg);
    const std::vector<svg_segment> forward = vesk_test::svg_segments(svg, "forward");
    const std::vector<svg_segment> reverse = vesk_test::svg_segments(svg, "reverse");
    EXPECT_FALSE(forward.empty());
    EXPECT_FALSE(reverse.empty());
    EXPECT_LE(forward.size() + reverse.size(), alignments.size());
    // Within a tenth of a pixel (and the rounding of the move that carries it).
    for (const reported_alignment& a : alignments) {
      const svg_segment want = expected(frame, a);
      bool found = false;
      for (const svg_segment& s : a.reverse ? reverse : forward) found = found || near(s, want, 0.11);
      EXPECT_TRUE(found) << "alignment " << a.begin1 << ".." << a.end1 << " / " << a.begin2 << ".." << a.end2
                         << (a.reverse ? " r" : " f");
    }
    // And nothing else is drawn.
    for (const auto* strand : {&forward, &reverse}) {
      for (const svg_segment& s : *strand) {
        bool drawn_for_one = false;
        for (const reported_alignment& a : alignments)
          drawn_for_one = drawn_for_one || (a.reverse == (strand == &reverse) && near(s, expected(frame, a), 0.11));
        EXPECT_TRUE(drawn_for_one) << s.x1 << "," << s.y1 << " " << s.x2 << "," << s.y2;
      }
    }
  }
}

TEST_F(DotplotTest, OnePathPerStrandHoweverManyAlignments) {
  set_records({200000, 100000}, {300000});
  auto elements = [](const std::string& svg) {
    std::size_t n = 0;
    for (char c : svg) n += c == '<';
    return n;
  };
  std::size_t elements_of_few = 0;
  for (int count : {40, 20000}) {
    SCOPED_TRACE(count);
    unsigned state = 3;
    std::vector<reported_alignment> alignments;
    for (int i = 0; i < count; ++i) alignments.push_back(random_alignment(state, settings.first, settings.second));
    const std::string svg = plot(alignments);
    if (elements_of_few == 0)
      elements_of_few = elements(svg);
    else
      EXPECT_EQ(elements(svg), elements_of_few);
  }
}

TEST_F(DotplotTest, AlignmentsOnTheSameTenthOfAPixelDrawOneSegment) {
  set_records({1000000}, {1000000});
  // 1000 alignments of 10 letters at one place, and one elsewhere: 10 letters are less than a
  // hundredth of a pixel here.
  std::vector<reported_alignment> alignments(1000, {0, 0, 5000, 5010, 7000, 7010, false, 95, 10});
  alignments.push_back({0, 0, 500000, 500010, 500000, 500010, false, 95, 10});
  const std::string svg = plot(alignments);
  const std::vector<svg_segment> forward = vesk_test::svg_segments(svg, "forward");
  EXPECT_EQ(forward.size(), 2u);
  // The legend counts the alignments, not the segments.
  EXPECT_NE(svg.find(">forward: 1001<"), std::string::npos);
  EXPECT_NE(svg.find(">reverse: 0<"), std::string::npos);
}

// The extent of a label on its axis, from its centre and its characters (0.6 em of 10 pixels).
struct extent {
  double begin, end;
};

extent label_extent(const vesk_test::svg_text& t, bool horizontal) {
  double centre = 0;
  if (horizontal) {
    centre = std::atof(vesk_test::svg_attribute(t.element, "x").c_str());
  } else {
    const std::string transform = vesk_test::svg_attribute(t.element, "transform");
    centre = std::atof(transform.c_str() + transform.find(',') + 1);
  }
  std::size_t characters = 0;  // an escaped character or a multi-byte letter counts once
  for (std::size_t i = 0; i < t.text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t.text[i]);
    if ((c & 0xC0) == 0x80) continue;
    if (c == '&') i = t.text.find(';', i);
    ++characters;
  }
  const double half = 0.6 * 10 * static_cast<double>(characters) / 2;
  return {centre - half, centre + half};
}

TEST_F(DotplotTest, RecordNamesNeverOverlapAndNarrowRecordsShareALabel) {
  struct names_case {
    const char* name;
    std::vector<int> first;
    std::size_t max_labels;  // at most one per eight characters of the axis
  };
  std::vector<int> equal(200, 5000);
  std::vector<int> one_large(200, 100);
  one_large[37] = 2000000;
  const names_case cases[] = {
      {"two hundred equal records", equal, 800 / 48},
      {"one large record among small ones", one_large, 800 / 48},
      {"three records", {5000, 3000, 2000}, 3},
  };
  for (const names_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.first.size(); ++i) names.push_back("contig_" + std::to_string(i) + "_of_the_assembly");
    set_records(c.first, c.first, names);
    const std::string svg = plot({});
    for (const char* css : {"x-name", "y-name"}) {
      SCOPED_TRACE(css);
      const std::vector<vesk_test::svg_text> labels = vesk_test::svg_texts(svg, css);
      ASSERT_FALSE(labels.empty());
      EXPECT_LE(labels.size(), c.max_labels);
      std::vector<extent> extents;
      for (const auto& t : labels) extents.push_back(label_extent(t, std::string(css) == "x-name"));
      std::sort(extents.begin(), extents.end(), [](extent a, extent b) { return a.begin < b.begin; });
      for (std::size_t i = 1; i < extents.size(); ++i) EXPECT_LE(extents[i - 1].end, extents[i].begin);
      for (const auto& t : labels) {
        const bool whole = t.text.rfind("contig_", 0) == 0 && t.text.find("_of_the_assembly") != std::string::npos;
        const bool cut = t.text.find("\u2026") != std::string::npos;
        EXPECT_TRUE(whole || cut) << t.text;
      }
    }
    // The record that fills most of the axis is named in full.
    if (c.first.size() == 200 && c.first[37] > 1000000) {
      EXPECT_NE(svg.find(">contig_37_of_the_assembly</text>"), std::string::npos);
    }
  }
}

TEST_F(DotplotTest, BoundariesAreDrawnBetweenRecordsAtMostOnePerPixel) {
  auto boundary_lines = [](const std::string& svg) {
    const std::string d = vesk_test::svg_attribute(vesk_test::svg_element(svg, "<path class=\"boundaries\""), "d");
    std::size_t n = 0;
    for (char c : d) n += c == 'M';
    return n;
  };
  set_records({1000, 2000, 3000}, {5000, 1000});
  EXPECT_EQ(boundary_lines(plot({})), 2u + 1u);
  set_records(std::vector<int>(100, 1000), {100000});  // 8 pixels a record
  EXPECT_EQ(boundary_lines(plot({})), 99u);
  set_records(std::vector<int>(5000, 100), {1});  // 0.16 pixel a record: one line per pixel at most
  const std::size_t lines = boundary_lines(plot({}));
  EXPECT_GT(lines, 400u);
  EXPECT_LE(lines, 800u);
  set_records({1000}, {1000});
  EXPECT_EQ(vesk_test::svg_element(plot({}), "<path class=\"boundaries\""), "");
}

TEST_F(DotplotTest, NamesAndTitleAreEscapedIntoValidText) {
  set_records({5000, 5000}, {5000}, {"a<b&\"c'd>", std::string("bad\xff") + "byte\x01"});
  overview_settings s = overview();
  s.first_file = "dir/x&y.fa";
  const std::string svg = plot(s, {});
  EXPECT_NE(svg.find(">a&lt;b&amp;&quot;c&apos;d&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">bad?byte?</text>"), std::string::npos);
  EXPECT_NE(svg.find("vesk: dir/x&amp;y.fa (x) against two.fa (y)"), std::string::npos);
  EXPECT_NE(svg.find(">options: -m 35 -a 10</text>"), std::string::npos);
  EXPECT_EQ(svg.find('\xff'), std::string::npos);
  EXPECT_NE(svg.find(">no alignment reported</text>"), std::string::npos);
  EXPECT_EQ(svg.find("<path class=\"forward\""), std::string::npos);

  s.options.clear();
  EXPECT_NE(plot(s, {}).find(">default options</text>"), std::string::npos);
}

TEST_F(DotplotTest, TicksAreNumberedInTheAxisUnit) {
  set_records({10140}, {1652982});
  const std::string svg = plot({});
  EXPECT_NE(svg.find(">one.fa (kb)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">two.fa (kb)</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1600</text>"), std::string::npos);  // every 200 kb up the y axis
  EXPECT_NE(svg.find(">10</text>"), std::string::npos);    // every 2 kb along the x axis
}

}  // namespace
}  // namespace vesk

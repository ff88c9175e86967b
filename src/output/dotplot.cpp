#include "output/dotplot.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "output/plot_axes.h"

namespace vesk {

namespace {

// Sizes in pixels. The longer axis gets long_side pixels and the shorter one its share, but
// never less than short_side_min, so that a small genome against a large one stays readable.
constexpr double long_side = 800;
constexpr double short_side_min = 200;
constexpr double margin_left = 74;
constexpr double margin_right = 30;
constexpr double margin_bottom = 48;
constexpr double title_line = 16;
constexpr double name_band = 18;  // record names above the plot and right of it
constexpr double margin_top = 10 + 3 * title_line + name_band;
// Monospace text, whose width is known without measuring: 0.6 em per character.
constexpr double label_font = 10;
constexpr double label_char = 0.6 * label_font;
constexpr double title_font = 12;
constexpr double title_char = 0.6 * title_font;
// A record is named on its own from eight characters of room; narrower records share a label
// of sixteen, room for the start of a name and the count of the others.
constexpr double own_label_pixels = 8 * label_char;
constexpr double shared_label_pixels = 16 * label_char;
// Segments are written in tenths of a pixel: precise enough to zoom into, short to write.
constexpr double units_per_pixel = 10;
// Ticks at least 80 pixels apart on the long side.
constexpr int max_tick_intervals = 10;
// Beyond this many segments they are drawn thinner, so that a crowded plot stays legible.
constexpr std::size_t many_segments = 2000;

// One axis: the records laid end to end.
struct axis {
  std::vector<int> records;       // record numbers in the file, in axis order
  std::vector<long long> starts;  // axis position of each record's first letter
  long long letters = 0;
  double pixels = 0;
  double scale = 0;  // pixels per letter
};

axis make_axis(const sequence_view& file, int begin, int end) {
  axis a;
  for (int k = begin; k < end; ++k) {
    a.records.push_back(k);
    a.starts.push_back(a.letters);
    a.letters += file.chunk_sizes[k];
  }
  return a;
}

// The start of record `k` on the axis; records are looked up by their number in the file.
long long axis_start(const axis& a, int k) { return a.starts[static_cast<std::size_t>(k - a.records.front())]; }

// XML text: the five special characters escaped; bytes that are not valid UTF-8 or not allowed
// in XML (control characters) become '?', so that any record name makes a valid picture.
std::string xml_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += (c < 0x20 && c != '\t') ? '?' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

void append_number(std::string& out, long value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// A line of the title, cut to the width of the picture.
void write_title_line(output_writer& out, double y, const std::string& text, double width) {
  const int max_chars = static_cast<int>((width - 20) / title_char);
  out.format("<text x=\"10\" y=\"%.1f\" font-size=\"%g\">%s</text>\n", y, title_font,
             xml_text(fitted_label(text, 0, max_chars)).c_str());
}

void write_legend(output_writer& out, double y, std::size_t forward, std::size_t reverse) {
  out.format("<path d=\"M10 %.1fh24\" stroke=\"%s\" stroke-width=\"3\"/>\n", y - 4, forward_colour);
  out.format("<text x=\"40\" y=\"%.1f\" font-size=\"%g\">forward: %zu</text>\n", y, title_font, forward);
  out.format("<path d=\"M200 %.1fh24\" stroke=\"%s\" stroke-width=\"3\"/>\n", y - 4, reverse_colour);
  out.format("<text x=\"230\" y=\"%.1f\" font-size=\"%g\">reverse: %zu</text>\n", y, title_font, reverse);
}

// Thin lines between records, skipping a line within a pixel of the last one drawn.
void write_boundaries(output_writer& out, const axis& x, const axis& y) {
  std::string d;
  char piece[64];
  double last = 0;
  for (std::size_t i = 1; i < x.starts.size(); ++i) {
    const double p = static_cast<double>(x.starts[i]) * x.scale;
    if (p - last < 1) continue;
    last = p;
    std::snprintf(piece, sizeof piece, "M%.1f 0V%.1f", p, y.pixels);
    d += piece;
  }
  last = 0;
  for (std::size_t i = 1; i < y.starts.size(); ++i) {
    const double p = static_cast<double>(y.starts[i]) * y.scale;
    if (p - last < 1) continue;
    last = p;
    std::snprintf(piece, sizeof piece, "M0 %.1fH%.1f", y.pixels - p, x.pixels);
    d += piece;
  }
  if (d.empty()) return;
  out.format("<path class=\"boundaries\" transform=\"translate(%g,%g)\" d=\"%s\" stroke=\"#c0c0c0\" "
             "stroke-width=\"0.5\" fill=\"none\"/>\n",
             margin_left, margin_top, d.c_str());
}

// Record names along an axis, merged into groups where records are narrow, with a short mark
// in the band where each group begins. `horizontal` is the x axis (names above the plot); the
// y axis has its names right of the plot, reading downwards. `band` is where the names stand
// across the axis: their baseline.
void write_record_names(output_writer& out, const sequence_view& file, const axis& a, bool horizontal,
                        double band) {
  std::vector<double> pixels;
  for (int k : a.records) pixels.push_back(file.chunk_sizes[k] * a.scale);
  std::string marks;
  char piece[64];
  for (const label_group& g : group_labels(pixels, own_label_pixels, shared_label_pixels)) {
    const int first = a.records[static_cast<std::size_t>(g.first)];
    const int last = a.records[static_cast<std::size_t>(g.last)];
    const double begin = static_cast<double>(axis_start(a, first)) * a.scale;
    const double end = static_cast<double>(axis_start(a, last) + file.chunk_sizes[last]) * a.scale;
    if (g.first > 0) {
      if (horizontal)
        std::snprintf(piece, sizeof piece, "M%.1f %.1fv-%g", margin_left + begin, margin_top, name_band - 4);
      else  // the band starts 5 pixels right of the plot
        std::snprintf(piece, sizeof piece, "M%.1f %.1fh%g", band - 5, margin_top + a.pixels - begin, name_band - 4);
      marks += piece;
    }
    const int max_chars = static_cast<int>((end - begin - 4) / label_char);
    const std::string label = fitted_label(file.chunk_names[first], g.last - g.first, max_chars);
    if (label.empty()) continue;
    const double middle = (begin + end) / 2;
    if (horizontal)
      out.format("<text class=\"x-name\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n",
                 margin_left + middle, band, xml_text(label).c_str());
    else  // the y axis runs upwards
      out.format("<text class=\"y-name\" transform=\"translate(%.1f,%.1f) rotate(90)\" text-anchor=\"middle\">%s</text>\n",
                 band, margin_top + a.pixels - middle, xml_text(label).c_str());
  }
  if (!marks.empty())
    out.format("<path class=\"%s\" d=\"%s\" stroke=\"#404040\" stroke-width=\"1\"/>\n",
               horizontal ? "x-groups" : "y-groups", marks.c_str());
}

// Ticks outside the frame, their numbers, and the axis titles (file name and unit).
void write_ticks(output_writer& out, const axis& x, const axis& y, const std::string& x_file,
                 const std::string& y_file) {
  const double bottom = margin_top + y.pixels;
  const axis_ticks xt = choose_ticks(x.letters, max_tick_intervals), yt = choose_ticks(y.letters, max_tick_intervals);
  std::string d;
  char piece[64];
  for (long long p = 0; p <= x.letters; p += xt.step) {
    const double px = margin_left + static_cast<double>(p) * x.scale;
    std::snprintf(piece, sizeof piece, "M%.1f %.1fv5", px, bottom);
    d += piece;
    out.format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", px, bottom + 16,
               tick_label(p, xt).c_str());
  }
  for (long long p = 0; p <= y.letters; p += yt.step) {
    const double py = bottom - static_cast<double>(p) * y.scale;
    std::snprintf(piece, sizeof piece, "M%.1f %.1fh-5", margin_left, py);
    d += piece;
    out.format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", margin_left - 8, py + 3.5,
               tick_label(p, yt).c_str());
  }
  out.format("<path class=\"ticks\" d=\"%s\" stroke=\"#404040\" stroke-width=\"1\"/>\n", d.c_str());
  const int x_chars = static_cast<int>(x.pixels / label_char);
  const int y_chars = static_cast<int>(y.pixels / label_char);
  out.format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", margin_left + x.pixels / 2,
             bottom + 36, xml_text(fitted_label(x_file + " (" + xt.unit_name + ")", 0, x_chars)).c_str());
  out.format("<text transform=\"translate(%.1f,%.1f) rotate(-90)\" text-anchor=\"middle\">%s</text>\n", 16.0,
             margin_top + y.pixels / 2,
             xml_text(fitted_label(y_file + " (" + yt.unit_name + ")", 0, y_chars)).c_str());
}

// A segment in tenths of a pixel from the frame's top-left corner.
using segment = std::array<long, 4>;

std::vector<segment> segments_of(const std::vector<reported_alignment>& alignments, const axis& x, const axis& y,
                                 bool reverse) {
  std::vector<segment> segments;
  auto x_unit = [&](const reported_alignment& a, int p) {
    return std::lround(static_cast<double>(axis_start(x, a.query_chunk) + p) * x.scale * units_per_pixel);
  };
  auto y_unit = [&](const reported_alignment& a, int p) {
    return std::lround((y.pixels - static_cast<double>(axis_start(y, a.subject_chunk) + p) * y.scale) *
                       units_per_pixel);
  };
  for (const reported_alignment& a : alignments) {
    if (a.reverse != reverse) continue;
    // A reverse alignment runs against the second file: its first-file start meets its
    // second-file end.
    segments.push_back({x_unit(a, a.begin1), y_unit(a, reverse ? a.end2 : a.begin2), x_unit(a, a.end1),
                        y_unit(a, reverse ? a.begin2 : a.end2)});
  }
  // In x order, and once each: alignments that fall on the same tenth of a pixel draw the
  // same segment.
  std::sort(segments.begin(), segments.end());
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
  return segments;
}

// One path for all the segments of a strand. Each one is a relative move from the end of the
// one before and a relative line ("m dx dy lx ly"): the path stays short even for a hundred
// thousand segments, and a segment shorter than the pen still shows as a dot.
void write_segments(output_writer& out, const std::vector<segment>& segments, const char* name, const char* colour,
                    double pen) {
  if (segments.empty()) return;
  std::string d;
  d.reserve(segments.size() * 18);
  long at_x = 0, at_y = 0;
  auto pair = [&d](long a, long b) {
    append_number(d, a);
    if (b >= 0) d += ' ';
    append_number(d, b);
  };
  for (const segment& s : segments) {
    d += 'm';
    pair(s[0] - at_x, s[1] - at_y);
    d += ' ';
    pair(s[2] - s[0], s[3] - s[1]);
    at_x = s[2];
    at_y = s[3];
  }
  out.format("<path class=\"%s\" stroke=\"%s\" stroke-width=\"%g\" stroke-linecap=\"round\" fill=\"none\" d=\"",
             name, colour, pen * units_per_pixel);
  out.text(d.data(), d.size());
  out.text("\"/>\n", 4);
}

}  // namespace

void write_dotplot(const overview_settings& s, const std::vector<reported_alignment>& alignments,
                   output_writer& out) {
  axis x = make_axis(s.first, s.first_begin, s.first_end);
  axis y = make_axis(s.second, 0, s.second.nbchunks);
  const double longest = static_cast<double>(std::max({x.letters, y.letters, 1LL}));
  x.pixels = std::max(short_side_min, long_side * static_cast<double>(x.letters) / longest);
  y.pixels = std::max(short_side_min, long_side * static_cast<double>(y.letters) / longest);
  x.scale = x.pixels / static_cast<double>(std::max(x.letters, 1LL));
  y.scale = y.pixels / static_cast<double>(std::max(y.letters, 1LL));
  const double width = margin_left + x.pixels + margin_right;
  const double height = margin_top + y.pixels + margin_bottom;

  const std::vector<segment> forward = segments_of(alignments, x, y, false);
  const std::vector<segment> reverse = segments_of(alignments, x, y, true);
  std::size_t forward_count = 0;
  for (const reported_alignment& a : alignments) forward_count += a.reverse ? 0 : 1;

  out.format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
             "font-family=\"DejaVu Sans Mono,monospace\" font-size=\"%g\" fill=\"#202020\">\n",
             std::ceil(width), std::ceil(height), std::ceil(width), std::ceil(height), label_font);
  out.format("<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n");
  write_title_line(out, 10 + title_line - 4,
                   "vesk: " + s.first_file + " (x) against " + s.second_file + " (y)", width);
  write_title_line(out, 10 + 2 * title_line - 4, s.options.empty() ? "default options" : "options: " + s.options,
                   width);
  write_legend(out, 10 + 3 * title_line - 4, forward_count, alignments.size() - forward_count);

  write_boundaries(out, x, y);
  write_record_names(out, s.first, x, true, margin_top - 5);
  write_record_names(out, s.second, y, false, margin_left + x.pixels + 5);
  write_ticks(out, x, y, s.first_file, s.second_file);
  out.format("<rect class=\"frame\" x=\"%g\" y=\"%g\" width=\"%.3f\" height=\"%.3f\" fill=\"none\" "
             "stroke=\"#404040\" stroke-width=\"1\"/>\n",
             margin_left, margin_top, x.pixels, y.pixels);
  if (alignments.empty())
    out.format("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">no alignment reported</text>\n",
               margin_left + x.pixels / 2, margin_top + y.pixels / 2);

  const double pen = forward.size() + reverse.size() > many_segments ? 1.0 : 1.5;
  out.format("<g transform=\"translate(%g,%g) scale(%g)\">\n", margin_left, margin_top, 1 / units_per_pixel);
  write_segments(out, forward, "forward", forward_colour, pen);
  write_segments(out, reverse, "reverse", reverse_colour, pen);
  out.format("</g>\n</svg>\n");
}

}  // namespace vesk

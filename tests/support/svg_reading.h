// Reading back the dot plot: the plot frame, the segments of a path in picture pixels, and the
// texts of a class. Just enough of SVG for the pictures vesk writes: elements on their own
// lines, relative moves followed by relative lines in the segment paths.
#pragma once

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk_test {

// The element (from '<' to '>') that begins with `start`, or "" when there is none.
inline std::string svg_element(const std::string& svg, const std::string& start, std::size_t from = 0) {
  const std::size_t at = svg.find(start, from);
  if (at == std::string::npos) return "";
  return svg.substr(at, svg.find('>', at) - at + 1);
}

// An attribute's value within one element; "" when absent.
inline std::string svg_attribute(const std::string& element, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const std::size_t at = element.find(key);
  if (at == std::string::npos) return "";
  const std::size_t begin = at + key.size();
  return element.substr(begin, element.find('"', begin) - begin);
}

struct svg_frame {
  double x = 0, y = 0, width = 0, height = 0;
};

inline svg_frame svg_plot_frame(const std::string& svg) {
  const std::string e = svg_element(svg, "<rect class=\"frame\"");
  if (e.empty()) throw std::runtime_error("no plot frame");
  return {std::atof(svg_attribute(e, "x").c_str()), std::atof(svg_attribute(e, "y").c_str()),
          std::atof(svg_attribute(e, "width").c_str()), std::atof(svg_attribute(e, "height").c_str())};
}

struct svg_segment {
  double x1, y1, x2, y2;  // picture pixels
};

// The segments of the path of class `name`, with the translate and scale of the group that
// holds it. Each subpath is a relative move then relative lines: "m dx dy lx ly [lx ly ...]".
inline std::vector<svg_segment> svg_segments(const std::string& svg, const std::string& name) {
  std::vector<svg_segment> segments;
  const std::size_t path_at = svg.find("<path class=\"" + name + "\"");
  if (path_at == std::string::npos) return segments;
  const std::size_t group_at = svg.rfind("<g transform=\"translate(", path_at);
  if (group_at == std::string::npos) throw std::runtime_error("segments outside a group");
  double tx = 0, ty = 0, scale = 1;
  const char* t = svg.c_str() + group_at + std::string("<g transform=\"translate(").size();
  char* end = nullptr;
  tx = std::strtod(t, &end);
  ty = std::strtod(end + 1, &end);
  if (std::string(end, 8) == ") scale(") scale = std::strtod(end + 8, &end);

  const std::string d = svg_attribute(svg_element(svg, "<path class=\"" + name + "\""), "d");
  const char* p = d.c_str();
  double at_x = 0, at_y = 0;
  bool moved = false;
  std::vector<double> numbers;
  auto finish_subpath = [&] {
    if (numbers.size() < 2 || numbers.size() % 2 != 0) throw std::runtime_error("odd subpath in " + name);
    at_x += numbers[0];
    at_y += numbers[1];
    for (std::size_t i = 2; i < numbers.size(); i += 2) {
      const double x2 = at_x + numbers[i], y2 = at_y + numbers[i + 1];
      segments.push_back({tx + scale * at_x, ty + scale * at_y, tx + scale * x2, ty + scale * y2});
      at_x = x2;
      at_y = y2;
    }
    numbers.clear();
  };
  while (*p) {
    if (*p == 'm') {
      if (moved) finish_subpath();
      moved = true;
      ++p;
    } else if (*p == ' ') {
      ++p;
    } else {
      numbers.push_back(std::strtod(p, &end));
      if (end == p) throw std::runtime_error(std::string("unexpected path character ") + *p);
      p = end;
    }
  }
  if (moved) finish_subpath();
  return segments;
}

struct svg_text {
  std::string element;  // the opening tag
  std::string text;     // the content, as written (escaped)
};

inline std::vector<svg_text> svg_texts(const std::string& svg, const std::string& css_class) {
  std::vector<svg_text> texts;
  const std::string start = "<text class=\"" + css_class + "\"";
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    const std::size_t open_end = svg.find('>', at);
    const std::size_t close = svg.find("</text>", open_end);
    texts.push_back({svg.substr(at, open_end - at + 1), svg.substr(open_end + 1, close - open_end - 1)});
  }
  return texts;
}

}  // namespace vesk_test

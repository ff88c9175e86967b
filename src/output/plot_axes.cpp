#include "output/plot_axes.h"

#include <cstdio>

namespace vesk {

axis_ticks choose_ticks(long long length, int max_intervals) {
  axis_ticks t;
  if (length >= 2000000)
    t = {1, 1000000, "Mb"};
  else if (length >= 2000)
    t = {1, 1000, "kb"};
  if (max_intervals < 1) max_intervals = 1;
  for (long long power = 1;; power *= 10) {
    for (long long factor : {1, 2, 5}) {
      t.step = factor * power;
      if (length <= t.step * max_intervals) return t;
    }
  }
}

std::string tick_label(long long position, const axis_ticks& ticks) {
  int decimals = 0;
  for (long long scaled = ticks.step; scaled % ticks.unit != 0 && decimals < 6; scaled *= 10) ++decimals;
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(position) / static_cast<double>(ticks.unit));
  return text;
}

std::vector<label_group> group_labels(const std::vector<double>& pixels, double own_pixels, double run_pixels) {
  std::vector<label_group> groups;
  const int n = static_cast<int>(pixels.size());
  auto wide = [&](int k) { return pixels[static_cast<std::size_t>(k)] >= own_pixels; };
  bool last_is_narrow_run = false;  // the group before is a run of narrow records
  for (int first = 0; first < n;) {
    if (wide(first)) {
      groups.push_back({first, first});
      last_is_narrow_run = false;
      ++first;
      continue;
    }
    // A run of narrow records, closed as soon as it is wide enough for a label.
    double width = 0;
    int end = first;
    for (; end < n && !wide(end) && width < run_pixels; ++end) width += pixels[static_cast<std::size_t>(end)];
    if (width < run_pixels && last_is_narrow_run && groups.back().last == first - 1) {
      // Too narrow for a label of its own: it joins the run before it.
      groups.back().last = end - 1;
    } else {
      groups.push_back({first, end - 1});
    }
    last_is_narrow_run = true;
    first = end;
  }
  return groups;
}

std::string fitted_label(const std::string& name, int more_records, int max_chars) {
  const std::string suffix = more_records > 0 ? " +" + std::to_string(more_records) : "";
  const int room = max_chars - static_cast<int>(suffix.size());
  if (room < 1) return "";
  if (static_cast<int>(name.size()) <= room) return name + suffix;
  if (room < 2) return "";
  // Never cut inside a multi-byte letter. The ellipsis is one character wide, however many
  // bytes it takes.
  std::size_t cut = static_cast<std::size_t>(room - 1);
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + "\u2026" + suffix;
}

}  // namespace vesk

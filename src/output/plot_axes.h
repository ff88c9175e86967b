// The axes of the dot plot: where the ticks go and how they read, and which record names fit
// along an axis. Kept apart from the drawing so that the choices can be checked alone.
#pragma once

#include <string>
#include <vector>

namespace vesk {

// Ticks every `step` letters from 0, labelled in `unit_name`: `unit` letters per unit.
struct axis_ticks {
  long long step = 1;
  long long unit = 1;
  const char* unit_name = "bp";
};

// The step is 1, 2 or 5 times a power of ten, the smallest that cuts `length` letters into
// at most `max_intervals` intervals. The unit is the largest of bp, kb and Mb of which the
// axis holds at least two.
axis_ticks choose_ticks(long long length, int max_intervals);

// A tick's number in the axis unit, with the decimals the step needs and no more: 1.5, 0.2, 12.
std::string tick_label(long long position, const axis_ticks& ticks);

// Consecutive records whose names share one label: records first .. last.
struct label_group {
  int first;
  int last;
};

// Groups over the records in axis order, so that labels never crowd each other. A record at
// least `own_pixels` wide is a group of its own; narrower records make runs, each closed as
// soon as it is `run_pixels` wide (a run's label, a name and a count, needs more room). A run
// that stays narrower (before a wide record or at the end of the axis) joins the run just
// before it, if any. `pixels` holds the width of each record on the axis.
std::vector<label_group> group_labels(const std::vector<double>& pixels, double own_pixels, double run_pixels);

// A group's label within `max_chars` characters: the first record's name, cut with an ellipsis
// when too long, followed by " +n" when the group holds n more records. Empty when not even one
// character of the name fits.
std::string fitted_label(const std::string& name, int more_records, int max_chars);

}  // namespace vesk

/*
 * Turns a progress snapshot into one line of text and writes it to standard error, with updates
 * limited by elapsed search time. With a positive column count each line is redrawn over the last
 * one; otherwise each ends in a newline. Redrawing and break_line share last_length_, the width in
 * use on the current terminal line, where zero means there is nothing to clear or end.
 */
#include "driver/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/messages.h"

namespace vesk {

namespace {

std::string percent(double fraction) {
  // Rounding down keeps 100% for a fraction of 1 or more: 0.999 gives 99%.
  const double p = std::floor(std::fmin(std::fmax(fraction, 0.0), 1.0) * 100);
  return std::to_string(static_cast<int>(p)) + "%";
}

std::string strand_text(const char* name, const strand_progress& s) {
  std::string text = name;
  switch (s.stage) {
    case strand_stage::idle: return "";
    case strand_stage::scanning: return text + " " + percent(s.scan_fraction);
    case strand_stage::post_processing: return text + " post-pro.";
    case strand_stage::done: return text + " done";
  }
  return "";
}

}  // namespace

std::string clock_text(double seconds) {
  const long total = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  // 3725 seconds give 1:02:05, and 125 seconds give 2:05.
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

double remaining_seconds(double fraction, double elapsed_seconds) {
  // Too little progress makes the estimate meaningless; the negative result becomes "?" in
  // progress_line.
  if (fraction < 0.01 || elapsed_seconds < 1) return -1;
  if (fraction >= 1) return 0;
  // Assumes a steady pace: a quarter done after 30 seconds leaves 30 * 0.75 / 0.25 = 90 seconds.
  return elapsed_seconds * (1 - fraction) / fraction;
}

std::string progress_line(const progress_snapshot& s) {
  std::string line = "[chunk " + std::to_string(s.chunk + 1) + "/" + std::to_string(s.chunk_count) + "] ";
  line += percent(s.search_fraction) + " done, ";
  const double left = remaining_seconds(s.search_fraction, s.elapsed_seconds);
  line += (left < 0 ? std::string("?") : clock_text(left)) + " left, ";
  line += clock_text(s.elapsed_seconds) + " elapsed";
  const char* separator = "; ";
  for (int k = 0; k < 2; ++k) {
    const std::string strand = strand_text(k == 0 ? "forward" : "reverse", s.strands[k]);
    if (strand.empty()) continue;
    line += separator + strand;
    separator = ", ";
  }
  if (s.chunk_name) line += "; " + *s.chunk_name;
  return line;
}

std::string progress_done_line(int chunks, double elapsed_seconds) {
  return "search done: " + std::to_string(chunks) + (chunks == 1 ? " chunk, " : " chunks, ") +
         clock_text(elapsed_seconds) + " elapsed";
}

void progress_printer::update(const progress_snapshot& s) {
  const double interval = columns_ > 0 ? terminal_interval : plain_interval;
  // A terminal gets its first line at once, while plain output waits a full interval, so a short
  // run logs only its closing line.
  const bool due = written_ ? s.elapsed_seconds - last_seconds_ >= interval
                            : columns_ > 0 || s.elapsed_seconds >= interval;
  if (!due) return;
  last_seconds_ = s.elapsed_seconds;
  write(progress_line(s), false);
}

void progress_printer::finish(int chunks, double elapsed_seconds) {
  write(progress_done_line(chunks, elapsed_seconds), true);
}

void progress_printer::break_line() {
  // Plain lines are already ended, and a zero length means the terminal line is too.
  if (columns_ == 0 || last_length_ == 0) return;
  last_length_ = 0;
  write_error_text("\n");
}

void progress_printer::write(const std::string& line, bool final) {
  std::string text;
  if (columns_ > 0) {
    // Redrawn over the last line: cut to the width, and blanks over what the last line had
    // beyond this one.
    std::string shown = line.substr(0, static_cast<std::size_t>(columns_ > 1 ? columns_ - 1 : 1));
    // The cut leaves the last column free, since a wrapped line could not be redrawn by a carriage
    // return.
    text = "\r" + shown;
    if (shown.size() < last_length_) text += std::string(last_length_ - shown.size(), ' ');
    // What the terminal shows now spans the longer of the two, blanks included.
    last_length_ = std::max(last_length_, shown.size());
    if (final) {
      text += '\n';
      last_length_ = 0;
    }
  } else {
    text = line + '\n';
  }
  written_ = true;
  write_error_text(text.c_str());
}

}  // namespace vesk

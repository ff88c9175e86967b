// The progress line of --progress: which chunk of how many, the share of the whole search, an
// estimate of the time left, the time spent, and each strand's share of its scan.
//
// On a terminal the line is redrawn in place; anything else (a log file, a pipe) gets a plain
// line now and then, so that a log of a long run stays short, and a last line at the end.
#pragma once

#include <string>

namespace vesk {

// Where a strand's worker is.
enum class strand_stage { idle, scanning, post_processing, done };

struct strand_progress {
  strand_stage stage = strand_stage::idle;  // idle: the strand is not searched
  double scan_fraction = 0;
};

struct progress_snapshot {
  int chunk = 0;  // 0-based, in the file
  int chunk_count = 0;
  const std::string* chunk_name = nullptr;
  strand_progress strands[2];  // forward, reverse
  double search_fraction = 0;  // of the letters of every scheduled chunk
  double elapsed_seconds = 0;
};

// "1:02:03", or "2:03" under an hour.
std::string clock_text(double seconds);

// The time left if the rest goes as fast as what is done; negative while too little is done
// (under 1% or under a second) to tell.
double remaining_seconds(double fraction, double elapsed_seconds);

// The line without its end, the figures a person looks for first, so that a terminal of 80
// columns shows them all: "[chunk 3/200] 12% done, 1:28 left, 0:12 elapsed; forward 45%,
// reverse post-pro.; NAME". The percentage is that of the whole search; each strand shows the
// share of its scan, then "post-pro." (regrouping, filtering, sorting), then "done".
std::string progress_line(const progress_snapshot& s);

// The last line: "search done: 200 chunks, 1:40 elapsed".
std::string progress_done_line(int chunks, double elapsed_seconds);

// When to write: on a terminal at most every `terminal_interval` seconds, elsewhere every
// `plain_interval` seconds.
inline constexpr double terminal_interval = 0.2;
inline constexpr double plain_interval = 15.0;

// Writes the progress line to standard error. On a terminal it is cut to the terminal's width
// (a line that wraps could not be redrawn in place) and redrawn over itself.
class progress_printer {
 public:
  // `columns`: the terminal's width; 0 when standard error is not a terminal.
  explicit progress_printer(int columns) : columns_(columns) {}
  // Writes the snapshot when its interval has passed since the last write, or at once on a
  // terminal when nothing was written yet; the clock is the snapshot's elapsed time.
  void update(const progress_snapshot& s);
  // The last line, always written, with its newline.
  void finish(int chunks, double elapsed_seconds);
  // Ends a line drawn on a terminal, so that a message that ends the run starts a line of its own.
  void break_line();

 private:
  void write(const std::string& line, bool final);

  int columns_;
  bool written_ = false;
  double last_seconds_ = 0;
  std::size_t last_length_ = 0;
};

}  // namespace vesk

// The progress line: its clock and estimate, its words for each stage of a strand, and when
// and how the printer writes it on a terminal and elsewhere.
#include "driver/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

// Seconds are truncated, not rounded, and a negative time counts as zero, so 59.9 gives 0:59 and
// -3 gives 0:00. Hours don't roll over into days: 90061 is 25 * 3600 + 61, hence 25:01:01.
TEST(ProgressLine, ClockShowsHoursOnlyWhenThereAreAny) {
  const std::pair<double, const char*> cases[] = {{0, "0:00"},       {-3, "0:00"},       {59.9, "0:59"},
                                                  {61, "1:01"},      {3599, "59:59"},    {3600, "1:00:00"},
                                                  {3725, "1:02:05"}, {90061, "25:01:01"}};
  for (const auto& [seconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(clock_text(seconds), text);
  }
}

// The estimate assumes a steady rate: elapsed * (1 - fraction) / fraction. With a quarter done in
// 30 s, that is 30 * 0.75 / 0.25 = 90 s. A fraction of 1 or more leaves 0, not a negative time,
// because negative results mean that there is no estimate.
TEST(ProgressLine, RemainingTimeGoesAsFastAsWhatIsDone) {
  struct estimate_case {
    double fraction, elapsed, remaining;
  };
  const estimate_case cases[] = {
      {0.5, 10, 10}, {0.25, 30, 90}, {0.1, 5, 45}, {1.0, 42, 0}, {1.5, 42, 0},
      {0.005, 100, -1},  // under 1% done: no estimate yet
      {0.5, 0.5, -1},    // under a second: no estimate yet
  };
  for (const estimate_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fraction) + " done in " + std::to_string(c.elapsed) + " s");
    // A negative expectation is just a marker: the sign of the result is checked, not its value.
    if (c.remaining < 0)
      EXPECT_LT(remaining_seconds(c.fraction, c.elapsed), 0);
    else
      EXPECT_DOUBLE_EQ(remaining_seconds(c.fraction, c.elapsed), c.remaining);
  }
}

// Only the pointer to the name is passed on, so the caller's string has to outlive the use of the
// snapshot.
progress_snapshot snapshot(strand_progress forward, strand_progress reverse, double fraction, double elapsed,
                           const std::string* name = nullptr) {
  progress_snapshot s;
  // The index counts from zero, so 2 is shown as "chunk 3/200".
  s.chunk = 2;
  s.chunk_count = 200;
  s.chunk_name = name;
  s.strands[0] = forward;
  s.strands[1] = reverse;
  s.search_fraction = fraction;
  s.elapsed_seconds = elapsed;
  return s;
}

TEST(ProgressLine, SaysWhereEachStrandIs) {
  const std::string name = "NC_000915";
  struct line_case {
    const char* name;
    progress_snapshot s;
    std::string line;
  };
  // Percentages are cut, not rounded (0.456 gives 45%, 0.999 gives 99%), so unfinished work never
  // reads 100% here. In the first case 12 s at 12% leaves 12 * 0.88 / 0.12 = 88 s, shown as 1:28.
  // An idle strand is left out of the line, and a missing estimate becomes "?".
  const line_case cases[] = {
      {"both strands scanning",
       snapshot({strand_stage::scanning, 0.456}, {strand_stage::scanning, 0.43}, 0.12, 12, &name),
       "[chunk 3/200] 12% done, 1:28 left, 0:12 elapsed; forward 45%, reverse 43%; NC_000915"},
      {"one strand post-processing, the other done",
       snapshot({strand_stage::post_processing, 1}, {strand_stage::done, 1}, 0.999, 100),
       "[chunk 3/200] 99% done, 0:00 left, 1:40 elapsed; forward post-pro., reverse done"},
      {"reverse strand only, too early to tell",
       snapshot({strand_stage::idle, 0}, {strand_stage::scanning, 0.002}, 0.001, 0.3),
       "[chunk 3/200] 0% done, ? left, 0:00 elapsed; reverse 0%"},
      {"shares outside 0 to 1 are held there",
       snapshot({strand_stage::scanning, 1.2}, {strand_stage::idle, 0}, -0.1, 5),
       "[chunk 3/200] 0% done, ? left, 0:05 elapsed; forward 100%"},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(progress_line(c.s), c.line);
  }
  EXPECT_EQ(progress_done_line(1, 5), "search done: 1 chunk, 0:05 elapsed");
  EXPECT_EQ(progress_done_line(200, 100), "search done: 200 chunks, 1:40 elapsed");
}

// What the printer writes for a series of snapshots at the given times, then its last line.
std::string printed(int columns, const std::vector<std::pair<double, double>>& fractions_at, double end) {
  // The printer takes its time from the snapshots' elapsed seconds, so the intervals can be tested
  // without waiting.
  progress_printer printer(columns);
  testing::internal::CaptureStderr();
  for (const auto& [elapsed, fraction] : fractions_at)
    printer.update(snapshot({strand_stage::scanning, fraction}, {}, fraction, elapsed));
  printer.finish(200, end);
  return testing::internal::GetCapturedStderr();
}

TEST(ProgressPrinter, ElsewhereThanATerminalAPlainLineEveryFifteenSeconds) {
  // The update at 0 s writes nothing. After the line at 15 s, 29 s is one second too early and
  // 30.5 s is due. The closing line ignores the interval: it comes 9.5 s after the last one.
  const std::string out = printed(0, {{0, 0}, {5, 0.05}, {14.9, 0.1}, {15, 0.15}, {29, 0.3}, {30.5, 0.31}}, 40);
  const std::string expected =
      progress_line(snapshot({strand_stage::scanning, 0.15}, {}, 0.15, 15)) + "\n" +
      progress_line(snapshot({strand_stage::scanning, 0.31}, {}, 0.31, 30.5)) + "\n" +
      "search done: 200 chunks, 0:40 elapsed\n";
  EXPECT_EQ(out, expected);
}

TEST(ProgressPrinter, OnATerminalTheLineIsRedrawnCutAndCleared) {
  // Drawn at once, then at most every 0.2 s; each drawing starts with a carriage return.
  const std::string out = printed(80, {{0, 0}, {0.1, 0.01}, {0.25, 0.02}, {0.3, 0.03}, {2, 0.5}}, 4);
  const std::string first = progress_line(snapshot({strand_stage::scanning, 0}, {}, 0, 0));
  const std::string second = progress_line(snapshot({strand_stage::scanning, 0.02}, {}, 0.02, 0.25));
  const std::string third = progress_line(snapshot({strand_stage::scanning, 0.5}, {}, 0.5, 2));
  const std::string done = "search done: 200 chunks, 0:04 elapsed";
  // The expected text below holds uncut lines, which is valid only while they fit in the 80
  // columns.
  ASSERT_LT(first.size(), 80u);
  // A carriage return erases nothing, so a shorter line needs trailing spaces to cover the rest of
  // the longer one before it. The comparison comes first because the sizes are unsigned and their
  // difference would wrap around.
  auto padding = [](const std::string& before, const std::string& now) {
    return std::string(before.size() > now.size() ? before.size() - now.size() : 0, ' ');
  };
  std::string expected = "\r";
  expected += first;
  expected += "\r" + second + padding(first, second);
  expected += "\r" + third + padding(second, third);
  expected += "\r" + done + padding(third, done) + "\n";
  EXPECT_EQ(out, expected);

  // A line wider than the terminal is cut one column short of it, so that it never wraps.
  const std::string narrow = printed(30, {{0, 0.5}}, 1);
  // The closing line is cut to 29 characters too, which drops " elapsed". Both lines are then
  // equally long, so no padding appears between them.
  const std::string line = progress_line(snapshot({strand_stage::scanning, 0.5}, {}, 0.5, 0));
  EXPECT_EQ(narrow, std::string("\r") + line.substr(0, 29) + "\rsearch done: 200 chunks, 0:01\n");
}

TEST(ProgressPrinter, AMessageThatEndsTheRunStartsALineOfItsOwn) {
  struct break_case {
    const char* name;
    int columns;
    bool drawn;
    std::string written;  // after the drawing, if any
  };
  const break_case cases[] = {
      {"a drawn terminal line is ended", 80, true, "\n"},
      {"nothing drawn yet: nothing to end", 80, false, ""},
      {"plain lines end themselves", 0, true, ""},
  };
  for (const break_case& c : cases) {
    SCOPED_TRACE(c.name);
    progress_printer printer(c.columns);
    // At 20 s the fifteen-second interval has passed, so the plain printer writes a line as well
    // and the third case really tests a printer that has written.
    const progress_snapshot s = snapshot({strand_stage::scanning, 0.5}, {}, 0.5, 20);
    testing::internal::CaptureStderr();
    if (c.drawn) printer.update(s);
    // Ending this capture before the next one keeps the drawing apart from what break_line writes.
    const std::string drawing = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    printer.break_line();
    printer.break_line();  // once only
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written);
    if (c.drawn) {
      EXPECT_FALSE(drawing.empty());
    }
  }
}

}  // namespace
}  // namespace vesk

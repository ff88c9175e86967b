// The dot plot's axes: tick steps and units, tick numbers, the grouping of record names and
// the fitting of a name into its room.
#include "output/plot_axes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

// Strips trailing zeros, then tests the leading figure: 2000 shrinks to 2 and passes, 2500 shrinks
// to 25 and fails. The step must not be zero, because 0 % 10 is 0 and the loop would never end.
bool is_round_step(long long step) {
  while (step % 10 == 0) step /= 10;
  return step == 1 || step == 2 || step == 5;
}

// The round step just below `step`: 5 -> 2 -> 1 -> 0.5 (none: 0), 10 -> 5.
long long smaller_round_step(long long step) {
  // Ends as the largest power of ten not above the step, so 500 gives power 100 and lead 5, and
  // the result is 200.
  long long power = 1;
  while (step / power >= 10) power *= 10;
  const long long lead = step / power;
  if (lead == 5) return 2 * power;
  if (lead == 2) return power;
  return power >= 10 ? 5 * (power / 10) : 0;
}

// Brackets the chosen step from both sides: it must cover the length, and the next round step down
// must not. For 10140 letters and 10 intervals, 1000 covers only 10000, so 2000 is the answer;
// with 4 intervals 2000 covers only 8000, so it is 5000.
TEST(AxisTicks, StepIsTheSmallestRoundStepWithinTheIntervalLimit) {
  for (long long length : {1LL, 7LL, 10LL, 99LL, 1000LL, 1999LL, 10140LL, 81000LL, 1652982LL, 4641652LL,
                           123456789LL, 2147483647LL}) {
    for (int max_intervals : {4, 8, 10}) {
      SCOPED_TRACE(std::to_string(length) + " letters, " + std::to_string(max_intervals) + " intervals");
      const axis_ticks t = choose_ticks(length, max_intervals);
      EXPECT_TRUE(is_round_step(t.step)) << t.step;
      EXPECT_LE(length, t.step * max_intervals);
      const long long smaller = smaller_round_step(t.step);
      // A step of 1 has no smaller whole step, so only the upper bound applies to it.
      if (smaller > 0) {
        EXPECT_GT(length, smaller * max_intervals) << "step " << smaller << " was enough";
      }
    }
  }
}

TEST(AxisTicks, UnitIsTheLargestOfWhichTheAxisHoldsTwo) {
  struct unit_case {
    long long length;
    long long unit;
    const char* name;
  };
  // Lengths on both sides of each switch: 1999 stays in bp and 2000 moves to kb, 1999999 stays in
  // kb and 2000000 moves to Mb.
  const unit_case cases[] = {{1, 1, "bp"},        {1999, 1, "bp"},        {2000, 1000, "kb"},
                             {10140, 1000, "kb"}, {1999999, 1000, "kb"}, {2000000, 1000000, "Mb"},
                             {4641652, 1000000, "Mb"}};
  for (const unit_case& c : cases) {
    SCOPED_TRACE(c.length);
    const axis_ticks t = choose_ticks(c.length, 10);
    EXPECT_EQ(t.unit, c.unit);
    EXPECT_STREQ(t.unit_name, c.name);
  }
}

TEST(AxisTicks, NumbersCarryTheDecimalsOfTheStepOnly) {
  struct label_case {
    long long position, step, unit;
    const char* text;
  };
  // The step, not the position, sets the decimals: a step of 500 in units of 1000 is 0.5, so
  // position 1000 reads "1.0", while a step of 50000 in units of 1000000 is 0.05 and needs two.
  const label_case cases[] = {
      {0, 2000, 1000, "0"},           {12000, 2000, 1000, "12"},       {1500, 500, 1000, "1.5"},
      {1000, 500, 1000, "1.0"},       {200000, 200000, 1000000, "0.2"}, {250, 50, 1, "250"},
      {1650000, 50000, 1000000, "1.65"}, {3, 1, 1000, "0.003"},
  };
  for (const label_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tick_label(c.position, {c.step, c.unit, ""}), c.text);
  }
}

struct grouping_case {
  const char* name;
  std::vector<double> pixels;
  double own_pixels;  // a record this wide has its own label
  double run_pixels;  // narrower records share labels this wide
};

TEST(RecordLabels, GroupsCoverEveryRecordInOrderAndAreWideEnough) {
  std::vector<double> two_hundred(200, 4.0);
  std::vector<double> one_large_many_small(200, 0.5);
  // The small records before it add up to 50 pixels and those after it to 49.5. Both runs are
  // below 96, which is allowed only because each lies between the wide record and an end of the
  // axis.
  one_large_many_small[100] = 700;
  const grouping_case cases[] = {
      {"one record", {800}, 48, 96},
      {"one narrow record", {10}, 48, 96},
      {"three wide records", {300, 300, 200}, 48, 96},
      {"two hundred equal records", two_hundred, 48, 96},
      {"one large record among many small ones", one_large_many_small, 48, 96},
      {"narrow tail joins the run before it", {10, 40, 30, 20, 5, 5}, 48, 96},
      {"narrow records between wide ones keep their own group", {100, 5, 5, 100, 20}, 48, 96},
      {"a record between the two widths", {60, 40, 40, 40}, 48, 96},
      {"one threshold for both", {10, 40, 5, 5}, 48, 48},
  };
  for (const grouping_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<label_group> groups = group_labels(c.pixels, c.own_pixels, c.run_pixels);
    ASSERT_FALSE(groups.empty());
    auto wide = [&](int k) { return c.pixels[static_cast<std::size_t>(k)] >= c.own_pixels; };
    // The bounds check comes first, so an index past the last group is simply not wide. Looking at
    // the first record is enough, since a wide record must be alone in its group.
    auto is_wide_single = [&](std::size_t i) { return i < groups.size() && wide(groups[i].first); };
    // The first record not yet covered; each group must start exactly there, which rules out gaps
    // and overlaps.
    int next = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const label_group& g = groups[i];
      EXPECT_EQ(g.first, next);
      EXPECT_LE(g.first, g.last);
      next = g.last + 1;
      if (wide(g.first)) {
        EXPECT_EQ(g.first, g.last) << "a wide record shares its label";
        // The width checks below hold for runs only: in {60, 40, 40, 40} the first record is wide
        // at 60 pixels, yet under the 96 of a run and beside a narrow neighbour.
        continue;
      }
      double width = 0;
      for (int k = g.first; k <= g.last; ++k) {
        EXPECT_FALSE(wide(k)) << "record " << k << " is wide but in a run";
        width += c.pixels[static_cast<std::size_t>(k)];
      }
      // A run shorter than a label could not grow: wide records or the ends on both sides.
      if (width < c.run_pixels) {
        // For {10, 40, 30, 20, 5, 5}, a last group of just the two 5s would fail here, as the
        // group before it is not wide.
        EXPECT_TRUE(i == 0 || is_wide_single(i - 1)) << "records " << g.first << ".." << g.last;
        EXPECT_TRUE(i + 1 == groups.size() || is_wide_single(i + 1)) << "records " << g.first << ".." << g.last;
      }
      // A run is at most one label wide, plus its last record, plus a narrow tail.
      EXPECT_LT(width, 2 * c.run_pixels + c.own_pixels);
    }
    // The loop checks only where groups start, so records missing after the last group show up
    // here.
    EXPECT_EQ(next, static_cast<int>(c.pixels.size()));
  }
}

TEST(RecordLabels, NamesAreFittedToTheirRoom) {
  struct fit_case {
    const char* name;
    std::string record;
    int more;
    // Counts the ellipsis and the " +N" suffix too: with 10 characters and 4 more records, " +4"
    // takes three and leaves seven for "contig" and its ellipsis.
    int max_chars;
    std::string expected;
  };
  // In the last case three places remain beside the ellipsis, but the third byte is only half of
  // the two-byte letter, so the cut falls back to "ab".
  const fit_case cases[] = {
      {"fits", "chr1", 0, 10, "chr1"},
      {"fits exactly", "chromosome", 0, 10, "chromosome"},
      {"cut with an ellipsis", "chromosome_one", 0, 10, "chromosom\u2026"},
      {"group of three", "contig_1", 2, 11, "contig_1 +2"},
      {"group cut", "contig_123456", 4, 10, "contig\u2026 +4"},
      {"room for the count only", "contig_1", 4, 4, ""},
      {"no room", "chr1", 0, 0, ""},
      {"one character: no room for a cut name", "chr1", 0, 1, ""},
      {"a two-byte letter is not cut", "ab\u00e9cdef", 0, 4, "ab\u2026"},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitted_label(c.record, c.more, c.max_chars), c.expected);
  }
}

}  // namespace
}  // namespace vesk

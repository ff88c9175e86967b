// The rules that tie options together or to the input files: the chaining distance of -m, -a
// and the lightest seed, the -S selection and the chunks too short for the seeds. Their errors
// are raised as run_failure and compared with the whole of what standard error must show.
#include "driver/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/messages.h"
#include "driver/cli.h"
#include "stats/seed_stats.h"

namespace vesk {
namespace {

// The message of the failure `step` raises; a step that returns fails the test.
std::string failure_of(const std::function<void()>& step) {
  // Only run_failure is turned into text. An exception of another type leaves this helper and is
  // reported by the test framework as an unexpected one.
  try {
    step();
  } catch (const run_failure& failure) {
    return failure.message;
  }
  // ADD_FAILURE does not stop the test, so the empty string still goes back to the caller, where
  // the comparison with the expected message fails as well.
  ADD_FAILURE() << "no failure raised";
  return "";
}

TEST(ChainingDistance, MutationRateTooHighForTheSeed) {
  struct case_t {
    int mutation_pct;
    const char* motif;
    int bitweight;
    std::string err;
  };
  // The bit weight has to agree with the motif: a "#" counts two bits and a "@" one. The first
  // motif has 8 "#" and 2 "@", so 8 * 2 + 2 = 18 bits, which the message shows as 9 positions; ten
  // "#" give 20 bits and 10 positions.
  const case_t cases[] = {
      {99, "###-#@-##@##", 18,
       "* Error : a mutation rate of 99% (-m) is too high for the seed \"###-#@-##@##\" (9 positions): no seed hit "
       "is expected within 100000 positions; lower -m or use a lighter seed (-p)\n"},
      {70, "##########", 20,
       "* Error : a mutation rate of 70% (-m) is too high for the seed \"##########\" (10 positions): no seed hit "
       "is expected within 100000 positions; lower -m or use a lighter seed (-p)\n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.motif);
    parameter_record p;
    // No command line is parsed here, so the percentage and the rate are both set by hand and must
    // agree: 70 goes with 0.70.
    p.gp_mutation_pct = c.mutation_pct;
    p.gp_mutation_rate = c.mutation_pct * 0.01;
    p.gp_alpha = 0.05;
    p.gp_motif[0] = c.motif;
    p.gp_motif_bitweight[0] = c.bitweight;
    // compute_rho is called inside the lambda, so a failure raised there would be caught and
    // compared too.
    EXPECT_EQ(failure_of([&] { check_chaining_distance(p, compute_rho(p)); }), c.err);
  }
}

// Three chunks of 100, 10 and 500 letters; the smallest seed span is 12 by default.
class InputCheckTest : public testing::Test {
 protected:
  // The framework builds a new fixture for each test, so options changed in one test do not reach
  // the next. Within a test the loops share the same p.
  void SetUp() override {
    v.gv_nbchunks1 = 3;
    // The sizes differ so that the minimum span alone decides which chunks are short: 12 catches
    // only the second, 101 the first two, and 501 or more all three.
    v.gv_chunksize1 = {100, 10, 500};
    v.gv_chunkname1 = {"long", "tiny", "longest"};
    p.gp_file[0] = "first.fa";
  }
  parameter_record p;
  run_state_record v;
};

TEST_F(InputCheckTest, ScheduleOfEveryChunkOrOfTheSelectedOne) {
  struct case_t {
    const char* name;
    int select_chunk;
    int min_span;
    bool missing;
    int scheduled;
    int short_chunks;
    int first_short;
  };
  // The selection counts from 1, with 0 for all chunks, while first_short counts from 0, with -1
  // for none. Selecting chunk 2 with a span of 12 schedules one chunk; its 10 letters are too few,
  // so first_short is 1. A span of 10 accepts that same chunk: a length equal to the span is
  // enough.
  const case_t cases[] = {
      {"all chunks, the second too short", 0, 12, false, 3, 1, 1},
      {"all chunks, a seed that fits every chunk", 0, 10, false, 3, 0, -1},
      {"all chunks, two too short", 0, 101, false, 3, 2, 0},
      {"all chunks too short", 0, 600, false, 3, 3, 0},
      {"the first chunk only", 1, 12, false, 1, 0, -1},
      {"the short chunk selected", 2, 12, false, 1, 1, 1},
      {"the last chunk selected, too short", 3, 600, false, 1, 1, 2},
      {"beyond the last chunk", 4, 12, true, 0, 0, -1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    p.gp_select_chunk = c.select_chunk;
    p.gp_motif_min_span = c.min_span;
    const input_verdict verdict = check_input(p, v);
    EXPECT_EQ(verdict.selection_missing, c.missing);
    EXPECT_EQ(verdict.scheduled_chunks, c.scheduled);
    EXPECT_EQ(verdict.short_chunks, c.short_chunks);
    EXPECT_EQ(verdict.first_short_chunk, c.first_short);
  }
}

// The usage text is built from p, so p must already hold the options of the case when the expected
// text is made.
std::string usage_after(const std::string& message, const parameter_record& p) {
  return "** ERROR:\n  " + message + "\n" + usage_text(p);
}

TEST_F(InputCheckTest, ErrorsNameTheFirstFileAndShowTheUsage) {
  p.gp_select_chunk = 4;
  EXPECT_EQ(failure_of([&] { selection_error(p); }),
            usage_after("selected fastachunk does not exist in\"first.fa\" file , please check your -S parameter", p));
  EXPECT_EQ(failure_of([&] { unindexable_chunk_error(p); }),
            usage_after("selected query chunk \"first.fa\" is too small to be indexed, please change the seed with "
                        "the -p ##-# parameter",
                        p));
}

// Short chunks among others are skipped; a schedule of nothing else is an error, whether -S
// selects the chunk or every chunk of the file is short.
TEST_F(InputCheckTest, OnlyAScheduleOfShortChunksIsRefused) {
  const std::string too_small = "selected query chunk \"first.fa\" is too small to be indexed, please change the "
                                "seed with the -p ##-# parameter";
  const std::string missing = "selected fastachunk does not exist in\"first.fa\" file , please check your -S parameter";
  struct case_t {
    const char* name;
    int select_chunk;
    int min_span;
    std::string error;  // empty: the schedule runs
  };
  // The longest chunk has 500 letters, so a span of 501 is the smallest that leaves nothing to
  // index. With 101 the third chunk still fits and the schedule runs.
  const case_t cases[] = {
      {"one short chunk among three", 0, 12, ""},
      {"two short chunks among three", 0, 101, ""},
      {"every chunk short", 0, 501, too_small},
      {"the short chunk selected", 2, 12, too_small},
      {"a long chunk selected", 3, 12, ""},
      {"beyond the last chunk", 4, 12, missing},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    p.gp_select_chunk = c.select_chunk;
    p.gp_motif_min_span = c.min_span;
    // The verdict must come from the same options that check_schedule receives, so it is computed
    // again for each case.
    const input_verdict verdict = check_input(p, v);
    if (c.error.empty()) {
      EXPECT_NO_THROW(check_schedule(p, verdict));
    } else {
      EXPECT_EQ(failure_of([&] { check_schedule(p, verdict); }), usage_after(c.error, p));
    }
  }
}

TEST_F(InputCheckTest, ShortChunksWarningCountsThemAndNamesTheFirst) {
  struct case_t {
    const char* name;
    int min_span;
    std::string err;
  };
  // The record number in the message counts from 1, so "tiny" at index 1 is record 2. With two
  // short records the first in file order is named, here "long" with 100 letters, although "tiny"
  // is shorter.
  const case_t cases[] = {
      {"none", 10, ""},
      {"one", 12,
       "* Warning : file \"first.fa\" : 1 record(s) shorter than the seed span (12 letters) skipped, first \"tiny\" "
       "(record 2, 10 letters)\n"},
      {"two", 101,
       "* Warning : file \"first.fa\" : 2 record(s) shorter than the seed span (101 letters) skipped, first "
       "\"long\" (record 1, 100 letters)\n"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    p.gp_motif_min_span = c.min_span;
    const input_verdict verdict = check_input(p, v);
    // Capturing starts after check_input, so the comparison covers the warning alone. In the case
    // without short records nothing at all may be written.
    testing::internal::CaptureStderr();
    short_chunks_warning(p, v, verdict);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

}  // namespace
}  // namespace vesk

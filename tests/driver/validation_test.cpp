// The rules that tie options together or to the input files: the chaining distance of -m, -a
// and the lightest seed, the -S selection and the chunks too short for the seeds. Their errors
// end the process, so they run as death tests compared with the whole of standard error.
#include "driver/validation.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/cli.h"
#include "stats/seed_stats.h"

namespace vesk {
namespace {

TEST(ChainingDistanceDeath, MutationRateTooHighForTheSeed) {
  struct case_t {
    int mutation_pct;
    const char* motif;
    int bitweight;
    std::string err;
  };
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
    p.gp_mutation_pct = c.mutation_pct;
    p.gp_mutation_rate = c.mutation_pct * 0.01;
    p.gp_alpha = 0.05;
    p.gp_motif[0] = c.motif;
    p.gp_motif_bitweight[0] = c.bitweight;
    EXPECT_EXIT(check_chaining_distance(p, compute_rho(p)), testing::ExitedWithCode(1), testing::Eq(c.err));
  }
}

// Three chunks of 100, 10 and 500 letters; the smallest seed span is 12 by default.
class InputCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    v.gv_nbchunks1 = 3;
    v.gv_chunksize1 = {100, 10, 500};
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
    int unindexable;
  };
  const case_t cases[] = {
      {"all chunks, the second too short", 0, 12, false, 1},
      {"all chunks, a seed that fits every chunk", 0, 10, false, -1},
      {"the first chunk only", 1, 12, false, -1},
      {"the short chunk selected", 2, 12, false, 1},
      {"the last chunk exists", 3, 600, false, 2},
      {"beyond the last chunk", 4, 12, true, -1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    p.gp_select_chunk = c.select_chunk;
    p.gp_motif_min_span = c.min_span;
    const input_verdict verdict = check_input(p, v);
    EXPECT_EQ(verdict.selection_missing, c.missing);
    EXPECT_EQ(verdict.first_unindexable_chunk, c.unindexable);
  }
}

std::string usage_after(const std::string& message, const parameter_record& p) {
  return "** ERROR:\n  " + message + "\n" + usage_text(p);
}

TEST_F(InputCheckTest, ErrorsNameTheFirstFileAndShowTheUsage) {
  p.gp_select_chunk = 4;
  EXPECT_EXIT(selection_error(p), testing::ExitedWithCode(1),
              testing::Eq(usage_after(
                  "selected fastachunk does not exist in\"first.fa\" file , please check your -S parameter", p)));
  EXPECT_EXIT(unindexable_chunk_error(p), testing::ExitedWithCode(1),
              testing::Eq(usage_after("selected query chunk \"first.fa\" is too small to be indexed, please change "
                                      "the seed with the -p ##-# parameter",
                                      p)));
}

}  // namespace
}  // namespace vesk

/*
 * Checks the filter that drops weak alignment records, first on single records through
 * filter_test, then on a linked list through filter_list. A result of 1 means drop: a score not
 * above the threshold decides at once, and otherwise mismatch and triplet statistics are collected
 * and an entropy below the limit decides. The fixture prepares the feature, the settings and the
 * pool the records come from. filter_list reads the first sequence from the feature and the second
 * from the settings, relinks the survivors and gives the others back to the pool.
 */
#include "post/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/nucleotide.h"
#include "core/records.h"
#include "core/tables.h"
#include "stats/alignment_measures.h"
#include "support/codes.h"
#include "support/scoring.h"

namespace vesk {
namespace {

using vesk_test::codes_of;

using vesk_test::every_triplet_once;

// ---- The filter ----

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFeature(f);
    word_prob = real_directtable(64, 64);
    // There are 64 * 64 = 4096 triplet pairs, all given the same probability, so the table sums to
    // 1.
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 64; ++y) word_prob[x][y] = 1.0 / 4096.0;
    settings.scoring = {matrix.rows(), -16, -4, 4};
    settings.entropy_limit = 2.8;
    settings.word_prob = word_prob;
    // The limit is exclusive: a score of 20 is dropped and 21 goes on to the statistics.
    f->threshold = 20;
  }
  void TearDown() override { std::free(word_prob); }

  // The second sequence of filter_list: one chunk.
  void set_second(const std::vector<std::uint8_t>& codes2) {
    // The settings keep pointers to the caller's codes and to these members, so the vector must
    // outlive the filter call.
    second_size = static_cast<int>(codes2.size());
    settings.second = {codes2.data(), second_size, 1, &second_size, &second_start, nullptr};
  }

  // A record of one gapless tuple over [begin, begin + length) on both sequences.
  MA* record(int begin, int length, int score) {
    MA* m = f->pools.alignments.take("ma", "CreateMA()");
    *m = MA{};
    // The tuple is given by its end, not its start: record(66, 10, 40) ends at 76 and covers
    // letters 66 to 75 of both sequences.
    m->tuples = CreateTuple(f->pools, begin + length, 0, length);
    m->left1 = m->left2 = begin;
    m->right1 = m->right2 = begin + length;
    m->score = score;
    return m;
  }

  vesk_test::test_matrix matrix;
  filter_settings settings;
  int second_size = 0, second_start = 0;
  feature* f = nullptr;
  double** word_prob = nullptr;
};

TEST_F(FilterTest, DropsOnScoreBeforeAnyStatisticAndOnEntropyAfterThem) {
  // Its eight overlapping triplets are ACG, CGT, GTA and TAC, twice each; four equally frequent
  // triplets give an entropy of 2 bits.
  const std::string repeat = "ACGTACGTAC";
  const std::string varied = every_triplet_once();
  // 66 letters hold 64 overlapping triplets, each different, which gives log2(64) = 6 bits, the
  // highest value possible.
  ASSERT_EQ(varied.size(), 66u);
  struct filter_case {
    const char* name;
    std::string first, second;
    int score;
    double min_entropy;
    int expected;
    float entropy;  // expected when the statistics ran
    int transitions;
  };
  std::string varied_mismatch = varied;
  varied_mismatch[30] = varied[30] == 'A' ? 'G' : varied[30] == 'G' ? 'A' : varied[30] == 'C' ? 'T' : 'C';
  // Entropy equal to the limit keeps the record, so 2.0 passes a limit of 2.0 and fails one of
  // 2.8. In the first case -1 and 77 must survive, which shows that the score check ran before any
  // statistic.
  const std::vector<filter_case> cases = {
      {"score equal to the threshold", repeat, repeat, 20, 0.0, 1, -1.0f, 77},
      {"four triplets, default limit", repeat, repeat, 21, 2.8, 1, 2.0f, 0},
      {"four triplets, limit equal to the entropy", repeat, repeat, 21, 2.0, 0, 2.0f, 0},
      {"four triplets, no limit", repeat, repeat, 21, 0.0, 0, 2.0f, 0},
      {"four triplets, limit 6", repeat, repeat, 21, 6.0, 1, 2.0f, 0},
      {"every triplet once, limit 6", varied, varied, 300, 6.0, 0, 6.0f, 0},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.entropy_limit = c.min_entropy;
    std::vector<std::uint8_t> codes1 = codes_of(c.first), codes2 = codes_of(c.second);
    MA* m = record(0, static_cast<int>(codes1.size()), c.score);
    // Left-overs of an earlier record: they must not leak into this one.
    m->transitions = 77;
    m->entropy = -1.0f;
    // The triplet counters belong to the feature and are reused between records, so filter_test
    // must clear them; a leftover 1000 would distort the entropy.
    f->tri_count1[63] = 1000;
    f->tri_joint[5][6] = 1000;
    EXPECT_EQ(filter_test(settings, *f, *m, codes1.data(), codes2.data()), c.expected);
    EXPECT_EQ(m->transitions, c.transitions);
    EXPECT_FLOAT_EQ(m->entropy, c.entropy);
    if (c.transitions == 0) {
      EXPECT_EQ(m->transversions + m->gap_columns + m->mut_codon[0] + m->mut_codon[1] + m->mut_codon[2], 0);
    }
  }
}

TEST_F(FilterTest, FillsStatisticsEntropyAndMutualInformation) {
  std::vector<std::uint8_t> codes1 = codes_of("ACGTACGTAC");
  std::vector<std::uint8_t> codes2 = codes_of("ACGTAGGTAC");  // C/G at position 5: a transversion
  // Entropy cannot be negative, so a limit of 0 keeps the record and leaves its statistics to be
  // inspected.
  settings.entropy_limit = 0.0;
  MA* m = record(0, 10, 40);
  ASSERT_EQ(filter_test(settings, *f, *m, codes1.data(), codes2.data()), 0);
  EXPECT_EQ(m->transversions, 1);
  EXPECT_EQ(m->mut_codon[5 % 3], 1);
  // The match window restarts after the mismatch: ACG CGT GTA (before) and GTA TAC (after).
  EXPECT_FLOAT_EQ(m->entropy, static_cast<float>(trinuc_entropy(f->tri_match)));
  // The matching triplets occur 1, 1, 2 and 1 times, about 1.92 bits, against 2 bits for all eight
  // triplets of the first sequence.
  EXPECT_LE(m->entropy, static_cast<float>(trinuc_entropy(f->tri_count1)));
  EXPECT_FLOAT_EQ(m->mutual_info, static_cast<float>(mutual_information(f->tri_joint, word_prob)));
  // Of the eight windows, the three starting at 3, 4 and 5 contain the mismatch, which leaves
  // five.
  int match_triplets = 0;
  for (int k = 0; k < 64; ++k) match_triplets += f->tri_match[k];
  EXPECT_EQ(match_triplets, 5);
}

TEST_F(FilterTest, ListKeepsTheSurvivorsInOrderAndReleasesTheOthers) {
  std::string varied = every_triplet_once();
  std::string sequence = varied + "ACGTACGTAC" + varied;  // 66 + 10 + 66 letters
  std::vector<std::uint8_t> codes1 = codes_of(sequence), codes2 = codes_of(sequence);
  f->data = codes1.data();
  set_second(codes2);
  settings.entropy_limit = 2.8;

  // One record falls at the head, because its score equals the threshold, and one in the middle,
  // because its 2 bits are under 2.8. So both ma_first and an inner next link have to change.
  MA* low_score = record(0, 66, 20);
  MA* first_kept = record(0, 66, 300);
  MA* low_entropy = record(66, 10, 40);
  MA* last_kept = record(76, 66, 300);
  low_score->next = first_kept;
  first_kept->next = low_entropy;
  low_entropy->next = last_kept;
  f->ma_first = low_score;
  f->ma_last = last_kept;

  filter_list(settings, *f);
  EXPECT_EQ(f->ma_first, first_kept);
  EXPECT_EQ(first_kept->next, last_kept);
  EXPECT_EQ(f->ma_last, last_kept);
  EXPECT_EQ(last_kept->next, nullptr);

  // The two dropped records went back to the pool: it hands them out again.
  f->pools.alignments.recycle();
  MA* again1 = f->pools.alignments.take("ma", "CreateMA()");
  MA* again2 = f->pools.alignments.take("ma", "CreateMA()");
  // The order in which the pool returns them is left open, so either one is accepted.
  EXPECT_TRUE((again1 == low_score && again2 == low_entropy) || (again1 == low_entropy && again2 == low_score));
}

TEST_F(FilterTest, ListOfOnlyDroppedRecordsBecomesEmpty) {
  std::vector<std::uint8_t> codes1 = codes_of("ACGTACGTAC"), codes2 = codes1;
  f->data = codes1.data();
  set_second(codes2);
  MA* a = record(0, 10, 5);
  MA* b = record(0, 10, 21);  // passes the score, fails the entropy
  a->next = b;
  f->ma_first = a;
  f->ma_last = b;
  filter_list(settings, *f);
  // Both ends must be null: a leftover ma_last would point to a record already given back to the
  // pool.
  EXPECT_EQ(f->ma_first, nullptr);
  EXPECT_EQ(f->ma_last, nullptr);
}

}  // namespace
}  // namespace vesk

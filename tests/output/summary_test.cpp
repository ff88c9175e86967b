// The summary: letters covered by the union of the alignments' spans, the length-weighted
// identity and the counts, per pair of records and over both files, checked on hand-made cases
// and against a letter-by-letter count on seeded random alignments; and the written table.
#include "output/summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "output/output_test_support.h"
#include "support/tsv.h"

namespace vesk {
namespace {

// Spans are half open: begin 10 and end 20 cover ten letters.
reported_alignment alignment(int q, int s, int begin1, int end1, int begin2, int end2, double identity = 90,
                             long long length = 0, bool reverse = false) {
  // A length of 0 stands for the first span's own length, so callers cannot ask for an alignment
  // of length 0.
  if (length == 0) length = end1 - begin1;
  return {q, s, begin1, end1, begin2, end2, reverse, identity, length};
}

struct coverage_case {
  const char* name;
  std::vector<reported_alignment> alignments;
  // Expected letters covered on the first and on the second side.
  long long aligned1, aligned2;
};

TEST(Summary, OverlappingSpansCountOnceOnEachSide) {
  // The sides are joined separately. In the third case [0, 10) and [5, 15) give 15 letters on the
  // first side, while [0, 10) and [50, 60) give 20 on the second. In the unordered case [5, 55)
  // bridges the other two spans, so the union is [0, 60).
  const coverage_case cases[] = {
      {"one alignment", {alignment(0, 0, 10, 20, 100, 130)}, 10, 30},
      {"disjoint", {alignment(0, 0, 0, 10, 0, 10), alignment(0, 0, 20, 25, 50, 55)}, 15, 15},
      {"overlapping on the first side only", {alignment(0, 0, 0, 10, 0, 10), alignment(0, 0, 5, 15, 50, 60)}, 15, 20},
      {"nested", {alignment(0, 0, 0, 100, 0, 100), alignment(0, 0, 10, 20, 10, 20)}, 100, 100},
      {"touching ends join without a gap", {alignment(0, 0, 0, 10, 0, 10), alignment(0, 0, 10, 20, 10, 20)}, 20, 20},
      {"listed out of order",
       {alignment(0, 0, 50, 60, 50, 60), alignment(0, 0, 0, 10, 0, 10), alignment(0, 0, 5, 55, 5, 55)},
       60,
       60},
      {"a reverse alignment is a span like any other",
       {alignment(0, 0, 0, 40, 100, 140, 90, 40, true), alignment(0, 0, 30, 50, 130, 150)},
       50,
       50},
  };
  for (const coverage_case& c : cases) {
    SCOPED_TRACE(c.name);
    const match_summary s = summarise(c.alignments);
    // Stops here if the count is wrong, since pairs[0] would otherwise read past the end.
    ASSERT_EQ(s.pairs.size(), 1u);
    EXPECT_EQ(s.pairs[0].totals.aligned1, c.aligned1);
    EXPECT_EQ(s.pairs[0].totals.aligned2, c.aligned2);
    EXPECT_EQ(s.pairs[0].totals.alignments, static_cast<long long>(c.alignments.size()));
    // One pair: the files' totals are the pair's.
    EXPECT_EQ(s.total.aligned1, c.aligned1);
    EXPECT_EQ(s.total.aligned2, c.aligned2);
  }
}

TEST(Summary, IdentityIsWeightedByAlignmentLength) {
  // 100 columns at 90% and 300 at 70%: (9000 + 21000) / 400 = 75, not the plain mean 80.
  const match_summary s =
      summarise({alignment(0, 0, 0, 100, 0, 100, 90.0, 100), alignment(0, 0, 200, 500, 200, 500, 70.0, 300)});
  ASSERT_EQ(s.pairs.size(), 1u);
  // identity_length is the sum of identity times length, so dividing by the summed length gives
  // the percentage.
  EXPECT_DOUBLE_EQ(s.pairs[0].totals.identity_length / static_cast<double>(s.pairs[0].totals.length), 75.0);
  EXPECT_EQ(s.pairs[0].totals.length, 400);
}

TEST(Summary, PairsComeInRecordOrderAndTheTotalsJoinEachRecordsSpans) {
  // Record 1 of the first file meets records 0 and 2 of the second with overlapping spans on
  // its own side: per pair they count in full, over the file once.
  const match_summary s = summarise({alignment(1, 2, 0, 50, 0, 50), alignment(0, 0, 0, 10, 0, 10),
                                     alignment(1, 0, 25, 75, 100, 150), alignment(0, 0, 5, 15, 20, 30)});
  ASSERT_EQ(s.pairs.size(), 3u);
  // Pairs sort by first record, then second, whatever the input order; the input here starts with
  // (1, 2).
  const std::pair<int, int> expected_order[] = {{0, 0}, {1, 0}, {1, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.pairs[i].query_chunk, expected_order[i].first);
    EXPECT_EQ(s.pairs[i].subject_chunk, expected_order[i].second);
  }
  // [0, 10) and [5, 15) join to 15 letters; on the second side [0, 10) and [20, 30) stay apart and
  // give 20.
  EXPECT_EQ(s.pairs[0].totals.aligned1, 15);
  EXPECT_EQ(s.pairs[0].totals.aligned2, 20);
  // The two pairs of record 1 count 50 letters each, but [0, 50) and [25, 75) share 25, so the
  // file total gets 75 and not 100.
  EXPECT_EQ(s.pairs[1].totals.aligned1, 50);
  EXPECT_EQ(s.pairs[2].totals.aligned1, 50);
  // First file: record 0 covers [0, 15), record 1 covers [0, 75); second file: record 0
  // covers [0, 10), [20, 30) and [100, 150), record 2 covers [0, 50).
  EXPECT_EQ(s.total.aligned1, 15 + 75);
  EXPECT_EQ(s.total.aligned2, 10 + 10 + 50 + 50);
  EXPECT_EQ(s.total.alignments, 4);
}

TEST(Summary, NoAlignmentGivesNoPairAndEmptyTotals) {
  const match_summary s = summarise({});
  EXPECT_TRUE(s.pairs.empty());
  EXPECT_EQ(s.total.aligned1, 0);
  EXPECT_EQ(s.total.aligned2, 0);
  EXPECT_EQ(s.total.alignments, 0);
}

// The plain way: mark every aligned letter of every record, then count the marks.
struct letter_count {
  // Keyed by first and second record; the value holds the marks on the first side, then those on
  // the second.
  std::map<std::pair<int, int>, std::pair<std::vector<bool>, std::vector<bool>>> pairs;
  // Marks per record over all its partners, which is what the file totals have to agree with.
  std::map<int, std::vector<bool>> first, second;
  // The sum of identity times length, then the sum of lengths.
  std::map<std::pair<int, int>, std::pair<double, long long>> identity;
};

long long marked(const std::vector<bool>& letters) {
  long long n = 0;
  for (bool b : letters) n += b;
  return n;
}

TEST(Summary, AgreesWithALetterByLetterCountOnRandomAlignments) {
  constexpr int record_length = 500;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    unsigned state = seed;
    // A generator with a fixed start, so a failing seed can be run again. n must be positive
    // because it is used as a divisor.
    auto next = [&state](int n) {
      state = state * 1103515245u + 12345u;
      return static_cast<int>((state >> 8) % static_cast<unsigned>(n));
    };
    std::vector<reported_alignment> alignments;
    letter_count plain;
    for (int i = 0; i < 200; ++i) {
      // 200 alignments fall on at most 12 pairs, so overlaps are plentiful.
      const int q = next(3), s = next(4);
      const int begin1 = next(record_length - 1), begin2 = next(record_length - 1);
      // The end is at least begin + 1 and at most the record length: begin 498 draws from 0 or 1
      // and ends at 499 or 500.
      const int end1 = begin1 + 1 + next(record_length - begin1), end2 = begin2 + 1 + next(record_length - begin2);
      const double identity = 60 + next(4000) / 100.0;
      // At least 1, as both spans hold a letter or more; a 0 would make alignment() put in the
      // first span's length instead.
      const long long length = (end1 - begin1 + end2 - begin2) / 2;
      alignments.push_back(alignment(q, s, begin1, end1, begin2, end2, identity, length, next(2) == 1));
      // Looking up a new pair creates its empty marks. The names refer to the vectors inside the
      // map, so marking them changes the map.
      auto& [marks1, marks2] = plain.pairs[{q, s}];
      // Sets the size on first use; later calls find it unchanged and keep the earlier marks.
      marks1.resize(record_length);
      marks2.resize(record_length);
      plain.first[q].resize(record_length);
      plain.second[s].resize(record_length);
      for (int k = begin1; k < end1; ++k) marks1[k] = plain.first[q][k] = true;
      for (int k = begin2; k < end2; ++k) marks2[k] = plain.second[s][k] = true;
      plain.identity[{q, s}].first += identity * static_cast<double>(length);
      plain.identity[{q, s}].second += length;
    }
    const match_summary summary = summarise(alignments);
    // The loop below indexes summary.pairs by the map's entries, so unequal counts must stop the
    // test.
    ASSERT_EQ(summary.pairs.size(), plain.pairs.size());
    std::size_t i = 0;
    long long count = 0;
    for (const auto& [key, marks] : plain.pairs) {  // the map is in record order too
      const pair_summary& p = summary.pairs[i++];
      EXPECT_EQ(p.query_chunk, key.first);
      EXPECT_EQ(p.subject_chunk, key.second);
      EXPECT_EQ(p.totals.aligned1, marked(marks.first));
      EXPECT_EQ(p.totals.aligned2, marked(marks.second));
      EXPECT_EQ(p.totals.length, plain.identity[key].second);
      // A tolerance is needed because floating-point sums depend on the order of adding; the
      // integer counts above are compared exactly.
      EXPECT_NEAR(p.totals.identity_length, plain.identity[key].first, 1e-6);
      count += p.totals.alignments;
    }
    EXPECT_EQ(count, 200);
    long long first = 0, second = 0;
    // Totals are counted from the marks per record. Adding up the pairs would count a letter once
    // for each partner that covers it.
    for (const auto& [record, letters] : plain.first) first += marked(letters);
    for (const auto& [record, letters] : plain.second) second += marked(letters);
    EXPECT_EQ(summary.total.aligned1, first);
    EXPECT_EQ(summary.total.aligned2, second);
  }
}

class SummaryTableTest : public vesk_test::output_fixture {
 protected:
  std::string written(const overview_settings& s, const std::vector<reported_alignment>& a) {
    vesk_test::captured_output out;
    write_summary(s, summarise(a), out.writer());
    return out.text();
  }
};

TEST_F(SummaryTableTest, HeaderPairLinesAndATotalLineNamingTheFiles) {
  set_files({{"q0", std::string(1000, 'A')}, {"q1", std::string(250, 'C')}}, {{"s0", std::string(400, 'G')}});
  // The second alignment has length 75, unlike either of its spans (50 and 100), so the weighting
  // must come from the length given.
  const auto rows = vesk_test::tab_separated_rows(written(overview(), {alignment(0, 0, 0, 100, 0, 100, 90.0, 100),
                                                  alignment(1, 0, 0, 50, 200, 300, 80.0, 75)}));
  // The header, two pairs and the total line.
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::string> header = {"first_record",   "second_record",  "first_length", "second_length",
                                           "first_aligned",  "second_aligned", "first_covered", "second_covered",
                                           "identity",       "alignments"};
  EXPECT_EQ(rows[0], header);
  // The covered columns are aligned letters over record length: 100 / 1000 and 100 / 400.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"q0", "s0", "1000", "400", "100", "100", "0.1000", "0.2500", "90.00",
                                               "1"}));
  EXPECT_EQ(rows[2],
            (std::vector<std::string>{"q1", "s0", "250", "400", "50", "100", "0.2000", "0.2500", "80.00", "1"}));
  // 150 of 1250 letters and 200 of 400; (9000 + 6000) / 175.
  char identity[16];
  std::snprintf(identity, sizeof identity, "%.2f", 15000.0 / 175.0);
  // The total line puts the file names where pair lines have record names.
  EXPECT_EQ(rows[3], (std::vector<std::string>{"one.fa", "two.fa", "1250", "400", "150", "200", "0.1200", "0.5000",
                                               identity, "2"}));
}

TEST_F(SummaryTableTest, TheTotalLineCountsOnlyTheSearchedRecordOfTheFirstFile) {
  set_files({{"q0", std::string(1000, 'A')}, {"q1", std::string(250, 'C')}}, {{"s0", std::string(400, 'G')}});
  overview_settings s = overview();
  // The range counts from 0 with an exclusive end, so 1 to 2 is q1 alone.
  s.first_begin = 1;  // -S 2
  s.first_end = 2;
  const auto rows = vesk_test::tab_separated_rows(written(s, {alignment(1, 0, 0, 50, 200, 300, 80.0, 75)}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][2], "250");
  // 50 of 250 letters; with q0 counted in, it would be 50 of 1250, or 0.0400.
  EXPECT_EQ(rows[2][6], "0.2000");
}

TEST_F(SummaryTableTest, WithoutAlignmentsTheTotalLineHasNoIdentity) {
  set_files({{"q0", std::string(100, 'A')}}, {{"s0", std::string(100, 'G')}});
  const auto rows = vesk_test::tab_separated_rows(written(overview(), {}));
  ASSERT_EQ(rows.size(), 2u);
  // With no alignment there is no length to divide by, so the identity reads NA, while the
  // coverage is a true zero over the known lengths.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"one.fa", "two.fa", "100", "100", "0", "0", "0.0000", "0.0000", "NA",
                                               "0"}));
}

}  // namespace
}  // namespace vesk

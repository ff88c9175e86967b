// The shard file must carry every field of every record and of its tuples bit for bit (the
// merge re-sorts by keys computed from them and re-aligns from the tuples), and must refuse a
// file that is not a complete shard instead of merging part of one.
#include "output/shard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/records.h"
#include "output/output_test_support.h"

namespace vesk_test {
namespace {

using vesk::MA;
using vesk::shard_header;

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "shard_test_" + std::to_string(::getpid()) + "_" + name;
}

// Builds a record whose fields follow from the seed: seed 5 gives left 5 and 16, right 105 and
// 113, score -35, query_chunk 2, chunk 5 and reverse 1. The pools own the record and its tuples,
// so they must outlive every use of it.
MA* make_record(vesk::record_pools& pools, int seed, int tuples, float entropy, float mutual_info) {
  MA* m = pools.alignments.take("ma", "test");
  // Zeroing makes next and tuples null, which the list code below and the writer rely on. The cast
  // tells the compiler that overwriting the object's raw bytes is intended.
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->left1 = seed;
  m->left2 = seed * 3 + 1;
  m->right1 = seed + 100;
  m->right2 = seed * 3 + 98;
  m->score = -seed * 7;  // every field must survive, whatever its sign
  m->entropy = entropy;
  m->mutual_info = mutual_info;
  m->mut_codon[0] = 1;
  m->mut_codon[1] = 2;
  // The largest 32-bit int; gap_opens2 below takes the smallest, so both ends of the range pass
  // through the text form.
  m->mut_codon[2] = 2147483647;
  m->transitions = 4;
  m->transversions = 5;
  m->gap_columns = 6;
  m->gap_bases1 = 7;
  m->gap_bases2 = 8;
  m->gap_opens1 = 9;
  // Written as a subtraction because 2147483648 does not fit an int, so its negation would not be
  // an int constant.
  m->gap_opens2 = -2147483647 - 1;
  m->query_chunk = seed % 3;
  m->chunk = seed;
  m->reverse = seed & 1;
  vesk::tuple* last = nullptr;
  for (int i = 0; i < tuples; ++i) {
    // Tuples are appended at the end, so the list keeps creation order: the first goes into
    // m->tuples, later ones into last->next. A count of 0 leaves the list null.
    vesk::tuple* t = vesk::CreateTuple(pools, seed + 10 * i, -i, 12 + i);
    (last ? last->next : m->tuples) = t;
    last = t;
  }
  return m;
}

shard_header header_of_three() {
  shard_header h;
  // Records are numbered from 1 here but query_chunk counts from 0, so the values 0 to 2 that
  // make_record gives all lie within 1 to 3.
  h.first_record = 1;
  h.last_record = 3;
  h.first_records = 3;
  h.first_letters = 80000;
  h.second_records = 2;
  h.second_letters = 5000000000LL;  // more than an int holds
  h.sort_code = 86;
  h.strands = 2;
  h.candidate_limit = 1000000;
  h.threshold = 51;
  h.lambda = 0.2247394561767578;
  // One third has no finite decimal or binary form, so the exact comparison after reading shows
  // any digit lost in writing.
  h.K = 1.0 / 3.0;
  // The text holds spaces, commas, # and =, none of which may end or split the field.
  h.search_options = "seeds=###-#@-##@##,###--#-#--#-### lowercase=0 evalue=10";
  for (int i = 0; i < 32; ++i) {
    // One row rises and the other falls, so swapped rows or a shifted index would show.
    h.candidate_counts[0][i] = i * 1000;
    h.candidate_counts[1][i] = 31 - i;
  }
  return h;
}

std::string written(const shard_header& h, const MA* head) {
  captured_output out;
  vesk::write_shard(out.writer(), h, head);
  return out.text();
}

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns. Binary mode keeps line ends as they are.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(shard_file, EveryFieldAndTupleComesBackBitForBit) {
  vesk::record_pools pools;
  const float tiny = std::numeric_limits<float>::denorm_min();
  // The floats are chosen to break a careless text form: a negative zero, a value just below 3,
  // and the smallest denormal. The third record has no tuples.
  std::vector<MA*> records = {make_record(pools, 0, 1, 5.72241f, -0.0f), make_record(pools, 1, 3, 2.9999998f, -5.5e-3f),
                              make_record(pools, 5, 0, tiny, -123456.789f), make_record(pools, 7, 2, 6.0f, 0.1f)};
  for (std::size_t i = 1; i < records.size(); ++i) records[i - 1]->next = records[i];
  const shard_header h = header_of_three();
  const std::string path = temp_path("round_trip.shard");
  write_file(path, written(h, records[0]));

  // A separate set of pools, so the records read back share no storage with those written.
  vesk::record_pools read_pools;
  const vesk::shard_contents c = vesk::read_shard(path, read_pools);
  EXPECT_EQ(c.records, 4);
  EXPECT_EQ(c.header.first_letters, h.first_letters);
  EXPECT_EQ(c.header.second_letters, h.second_letters);
  EXPECT_EQ(c.header.sort_code, 86);
  EXPECT_EQ(c.header.candidate_limit, 1000000);
  EXPECT_EQ(c.header.threshold, 51);
  EXPECT_EQ(c.header.lambda, h.lambda);
  EXPECT_EQ(c.header.K, h.K);
  EXPECT_EQ(c.header.search_options, h.search_options);
  EXPECT_EQ(c.header.candidate_counts, h.candidate_counts);
  const MA* got = c.head;
  for (const MA* want : records) {
    ASSERT_NE(got, nullptr);
    SCOPED_TRACE(want->chunk);
    EXPECT_EQ(got->left1, want->left1);
    EXPECT_EQ(got->left2, want->left2);
    EXPECT_EQ(got->right1, want->right1);
    EXPECT_EQ(got->right2, want->right2);
    EXPECT_EQ(got->score, want->score);
    // Bytes are compared because == holds between 0.0 and -0.0 and would miss a lost sign.
    EXPECT_EQ(std::memcmp(&got->entropy, &want->entropy, sizeof(float)), 0) << got->entropy;
    EXPECT_EQ(std::memcmp(&got->mutual_info, &want->mutual_info, sizeof(float)), 0) << got->mutual_info;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(got->mut_codon[k], want->mut_codon[k]);
    EXPECT_EQ(got->transitions, want->transitions);
    EXPECT_EQ(got->transversions, want->transversions);
    EXPECT_EQ(got->gap_columns, want->gap_columns);
    EXPECT_EQ(got->gap_bases1, want->gap_bases1);
    EXPECT_EQ(got->gap_bases2, want->gap_bases2);
    EXPECT_EQ(got->gap_opens1, want->gap_opens1);
    EXPECT_EQ(got->gap_opens2, want->gap_opens2);
    EXPECT_EQ(got->query_chunk, want->query_chunk);
    EXPECT_EQ(got->chunk, want->chunk);
    EXPECT_EQ(got->reverse, want->reverse);
    const vesk::tuple* t = got->tuples;
    // Both lists advance together. A list that is too short stops at the assertion, one that is
    // too long is caught after the loop.
    for (const vesk::tuple* w = want->tuples; w; w = w->next, t = t->next) {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->pos, w->pos);
      EXPECT_EQ(t->diag, w->diag);
      EXPECT_EQ(t->size, w->size);
    }
    EXPECT_EQ(t, nullptr) << "more tuples than written";
    // The tail must be the very node that ends the list, not merely an equal record.
    if (!got->next) {
      EXPECT_EQ(got, c.tail);
    }
    got = got->next;
  }
  EXPECT_EQ(got, nullptr);
}

TEST(shard_file, AShardWithoutRecordsIsComplete) {
  const std::string path = temp_path("empty_list.shard");
  write_file(path, written(header_of_three(), nullptr));
  vesk::record_pools pools;
  const vesk::shard_contents c = vesk::read_shard(path, pools);
  // No records is a valid outcome, distinct from a file cut short: the count is 0 and both ends of
  // the list are null.
  EXPECT_EQ(c.records, 0);
  EXPECT_EQ(c.head, nullptr);
  EXPECT_EQ(c.tail, nullptr);
}

TEST(shard_file, FilesThatAreNotCompleteShardsAreRefused) {
  vesk::record_pools pools;
  MA* a = make_record(pools, 1, 2, 4.0f, -1.0f);
  a->next = make_record(pools, 2, 1, 4.5f, -2.0f);
  const std::string good = written(header_of_three(), a);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> v;
    std::size_t at = 0;
    // Each piece keeps its newline, so joining the pieces gives the file back unchanged.
    for (std::size_t end; (end = good.find('\n', at)) != std::string::npos; at = end + 1)
      v.push_back(good.substr(at, end + 1 - at));
    return v;
  }();
  // The cases below index up to lines[10], so a different layout must stop the test here.
  ASSERT_EQ(lines.size(), 11u);  // 8 header lines, 2 records, the end line
  auto with_line = [&](std::size_t index, const std::string& replacement) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += i == index ? replacement : lines[i];
    return text;
  };
  const std::string record_line = lines[8];
  struct bad_case {
    const char* what;
    std::string text;
    std::string message;  // after "is not a complete vesk shard file: "
  };
  // Each case spoils one thing in a file that is otherwise good. The first also drops 30
  // characters before the end line, which cuts into the second record. The range case narrows the
  // header to record 3, while the first record has query_chunk 1, that is record 2.
  const std::vector<bad_case> cases = {
      {"cut in a record", good.substr(0, good.size() - lines[10].size() - 30), "line 10 is not a record of 20 numbers"},
      {"without its end line", good.substr(0, good.size() - lines[10].size()), "line 11 is missing: the end line"},
      {"a wrong record count", with_line(10, "end\t3\n"), "line 11 does not give the number of records read"},
      {"another version", with_line(0, "vesk-shard\t2\n"), "line 1 is not the header"},
      {"a field that is no number", with_line(8, "ma\t1\tx" + record_line.substr(record_line.find('\t', 3))),
       "line 9 is not a record of 20 numbers"},
      {"more tuples than counted", with_line(8, record_line.substr(0, record_line.size() - 1) + "\t1,2,3\n"),
       "line 9 is not a record of 20 numbers"},
      {"a record of another range", with_line(1, "records\t3\t3\n"),
       "line 9 holds a record outside the shard's range of first-file records"},
      {"an unknown line", with_line(7, "strand\tx\n"), "line 8 is of no kind a shard holds"},
      {"a strand count missing", with_line(7, "candidates\tr\t1\n"), "line 8 does not hold the numbers its kind needs"},
      {"lines after the end", good + "ma\t1\n", "line 12 follows the end line"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = temp_path("bad.shard");
    write_file(path, c.text);
    // Fresh pools for every case, so records read before an error do not carry over.
    vesk::record_pools read_pools;
    try {
      vesk::read_shard(path, read_pools);
      ADD_FAILURE() << "read without an error";
    } catch (const vesk::shard_error& e) {
      // rfind from position 0 returns 0 exactly when the text starts with the given string, so the
      // message may go on after the checked part.
      EXPECT_EQ(std::string(e.what()).rfind("* Error : \"" + path + "\" is not a complete vesk shard file: " + c.message, 0), 0u)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace vesk_test

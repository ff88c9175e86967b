/*
 * Pins down the reverse-strand copy of chunked sequence codes and the sharing out of progress dots
 * over chunks. Letters go through codes_of into the byte codes that CreateDataReverseComplement
 * takes, and its result is compared with the coded expected letters. ComputeDotsTable is held to
 * hand-worked tables first, then to a closed form on random sizes. chunk_dot_budget is fed a
 * ready-made table, so its cases do not depend on how a table is computed.
 */
#include "input/transforms.h"

#include <cstdint>
#include <random>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/nucleotide.h"
#include "support/codes.h"

namespace vesk {
namespace {

using vesk_test::codes_of;

struct reverse_case {
  const char* name;
  std::vector<std::string> chunks;
  std::string reverse;  // the whole reverse-strand array, as letters
};

// googletest prints a parameter through this overload, so a failure shows the case name instead of
// a byte dump of the struct.
void PrintTo(const reverse_case& c, std::ostream* os) { *os << c.name; }

// Reversal stops at chunk borders: ACG and TTA give CGT and TAA, where reversing the joined ACGTTA
// would give TAACGT. U and u turn into A and a, but A and a come back as T and t, so UuAa reads
// tTaA.
const reverse_case reverse_cases[] = {
    {"each_chunk_reversed_in_its_own_place", {"ACG", "TTA"}, "CGTTAA"},
    {"single_N", {"N"}, "N"},
    {"self_complementary_letters", {"WSN", "wsn"}, "NSWnsw"},
    {"u_complements_to_a", {"UuAa"}, "tTaA"},
    {"iupac_pairs", {"RYKMBVDH"}, "DHBVKMRY"},
    {"case_is_kept", {"aCgT"}, "AcGt"},
};

class reverse_complement_test : public ::testing::TestWithParam<reverse_case> {};

TEST_P(reverse_complement_test, reverses_every_chunk_within_its_offsets) {
  const reverse_case& c = GetParam();
  std::string all;
  std::vector<int> sizes, starts;
  for (const std::string& chunk : c.chunks) {
    starts.push_back(static_cast<int>(all.size()));
    sizes.push_back(static_cast<int>(chunk.size()));
    all += chunk;
  }
  const std::vector<std::uint8_t> forward = codes_of(all);
  const std::vector<std::uint8_t> reverse =
      CreateDataReverseComplement(forward.data(), static_cast<int>(forward.size()), static_cast<int>(sizes.size()),
                                  sizes.data(), starts.data());
  EXPECT_EQ(reverse, codes_of(c.reverse));
}

INSTANTIATE_TEST_SUITE_P(transforms, reverse_complement_test, ::testing::ValuesIn(reverse_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The empty chunk shares start 1 with the chunk after it. A becomes T at offset 0, size 0 adds
// nothing, and CGT becomes ACG from offset 1 on.
TEST(reverse_complement, empty_chunk_in_the_table_is_skipped) {
  const std::vector<std::uint8_t> forward = codes_of("ACGT");
  const int sizes[] = {1, 0, 3};
  const int starts[] = {0, 1, 1};
  EXPECT_EQ(CreateDataReverseComplement(forward.data(), 4, 3, sizes, starts), codes_of("TACG"));
}

struct dots_case {
  const char* name;
  std::vector<int> sizes;
  int per_strand;
  std::vector<int> dots;
};

void PrintTo(const dots_case& c, std::ostream* os) { *os << c.name; }

// A chunk gets the difference between its two boundaries, each rounded up. For sizes 1, 1, 1 and
// 40 dots the boundaries are ceil(40/3) = 14, ceil(80/3) = 27 and 40, hence 14, 13, 13.
const dots_case dots_cases[] = {
    {"two_chunks_both_strands", {1, 3}, 40, {10, 30}},
    {"two_chunks_one_strand", {1, 3}, 80, {20, 60}},
    {"single_chunk_gets_every_dot", {12345}, 40, {40}},
    {"empty_chunk_gets_none", {0, 4}, 40, {0, 40}},
    {"uneven_split_rounds_up_at_each_boundary", {1, 1, 1}, 40, {14, 13, 13}},
    // 80 x 2^31 does not fit an int: the products must be taken in 64 bits.
    {"sizes_near_the_int_limit", {1, 2147483646}, 80, {1, 79}},
    {"two_billion_letters", {1000000000, 1000000000}, 40, {20, 20}},
};

class dots_table_test : public ::testing::TestWithParam<dots_case> {};

TEST_P(dots_table_test, spreads_the_budget_by_size) {
  const dots_case& c = GetParam();
  EXPECT_EQ(ComputeDotsTable(static_cast<int>(c.sizes.size()), c.sizes.data(), c.per_strand), c.dots);
}

INSTANTIATE_TEST_SUITE_P(transforms, dots_table_test, ::testing::ValuesIn(dots_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Chunk i gets ceil(D C_i / T) - ceil(D C_(i-1) / T) dots, C_i the cumulative size.
TEST(dots_table, matches_the_closed_form_on_random_sizes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const int chunks = 1 + static_cast<int>(rng() % 40);
    std::vector<int> sizes(static_cast<std::size_t>(chunks));
    long long total = 0;
    for (int& s : sizes) {
      // Odd rounds draw large sizes, yet 40 of them stay below 2 x 10^9, so the total still fits
      // an int. Even rounds draw sizes below 100.
      s = static_cast<int>(rng() % (round % 2 ? 50000000u : 100u));
      total += s;
    }
    if (total == 0) continue;
    const int budget = round % 3 ? 40 : 80;
    const std::vector<int> dots = ComputeDotsTable(chunks, sizes.data(), budget);
    long long cumulative = 0;
    long long previous = 0;
    int sum = 0;
    for (int i = 0; i < chunks; ++i) {
      cumulative += sizes[static_cast<std::size_t>(i)];
      // Adding total - 1 before the division rounds it up, which is why a total of 0 is skipped
      // above. At the last chunk cumulative equals total, so the boundary is the budget itself and
      // the differences add up to it.
      const long long reached = (budget * cumulative + total - 1) / total;
      EXPECT_EQ(dots[static_cast<std::size_t>(i)], reached - previous) << "round " << round << " chunk " << i;
      previous = reached;
      sum += dots[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(sum, budget);
  }
}

// A chunk's progress line: its share of the table over all chunks (-S 0), a strand's whole
// line for a selected chunk, which two strands share.
TEST(dots_table, budget_of_one_chunk_per_strand_and_selection) {
  struct budget_case {
    int select_chunk, reverse;
    int expected;
  };
  const std::vector<int> dots = {7, 33};
  // With a chunk selected the table plays no part: -r 2 gives 40 for each strand, -r 0 or 1 gives
  // 80. Without a selection the entry of the chunk is returned, here 7.
  for (budget_case c : {budget_case{1, 2, 40}, budget_case{1, 0, 80}, budget_case{2, 1, 80}, budget_case{0, 2, 7}}) {
    SCOPED_TRACE(testing::Message() << "-S " << c.select_chunk << " -r " << c.reverse);
    EXPECT_EQ(chunk_dot_budget(c.select_chunk, c.reverse, dots, 0), c.expected);
  }
  EXPECT_EQ(chunk_dot_budget(0, 0, dots, 1), 33);
}

}  // namespace
}  // namespace vesk

// The radix sort of packed words against a comparison sort, on inputs that meet its
// precondition (the bits below the field ascend among equal fields), at sizes on either side
// of each change of digit width and of the comparison sort it leaves short inputs to.
#include "seeds/radix_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace vesk {
namespace {

struct field_case {
  const char* name;
  int low, high;
};

TEST(sort_by_bits, same_order_as_a_comparison_sort) {
  // A key list's (key << 32 | position) words, and the listed hits' (start << 33 | pattern <<
  // 28 | key) words of a slice.
  const field_case fields[] = {{"key_list_18_bits", 32, 50}, {"key_list_30_bits", 32, 62}, {"listed_slice", 28, 54}};
  const std::size_t sizes[] = {0, 1, 63, 64, 65, 127, 128, 200, 511, 512, 1000, 2047, 2048, 4095, 4096, 20000};
  std::mt19937_64 rng(20261225);
  std::vector<std::uint64_t> scratch;
  for (const field_case& fc : fields) {
    for (std::size_t n : sizes) {
      SCOPED_TRACE(std::string(fc.name) + ", " + std::to_string(n) + " words");
      // Fields drawn from a range smaller than n, so that many words share one; the bits below
      // count up, as the positions of a key list's windows or the keys of a slice's words do.
      const std::uint64_t field_mask = (std::uint64_t{1} << (fc.high - fc.low)) - 1;
      const std::uint64_t spread = std::min<std::uint64_t>(field_mask, std::max<std::size_t>(n / 3, 1));
      std::vector<std::uint64_t> words(n);
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t field = (rng() % (spread + 1)) * (field_mask / std::max<std::uint64_t>(spread, 1));
        words[i] = (field & field_mask) << fc.low | (i & ((std::uint64_t{1} << fc.low) - 1));
      }
      std::vector<std::uint64_t> expected = words;
      std::sort(expected.begin(), expected.end());
      sort_by_bits(words, scratch, fc.low, fc.high);
      EXPECT_EQ(words, expected);
    }
  }
}

}  // namespace
}  // namespace vesk

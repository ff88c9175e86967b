// Sorting of packed 64-bit words by a field of their bits, shared by the key lists, the index
// of the scanned sequence and the listed hits of a scan.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

// Sorts `words` by bits [low, high), keeping the input order among equal fields (LSD radix
// sort). The words must hold nothing at or above bit `high`, and the input must already be
// ascending in the bits below `low` among words of equal field, or those bits must differ
// between such words: then the result is also the words in ascending order, which is what a
// short input gets from a comparison sort instead. `scratch` is work space.
inline void sort_by_bits(std::vector<std::uint64_t>& words, std::vector<std::uint64_t>& scratch, int low, int high) {
  if (words.size() < 64) {
    std::sort(words.begin(), words.end());
    return;
  }
  // Digits of about log2(n) bits, at most 11: a few hundred words (a short chunk's windows)
  // take three passes over 128 counters where 2048 counters would cost more than the words.
  constexpr int most_digit_bits = 11;
  const int digit_bits = std::min(most_digit_bits, static_cast<int>(std::bit_width(words.size())) - 1);
  scratch.resize(words.size());
  std::array<std::size_t, std::size_t{1} << most_digit_bits> start;
  for (int shift = low; shift < high; shift += digit_bits) {
    const int width = std::min(digit_bits, high - shift);
    const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
    std::fill_n(start.begin(), mask + 1, std::size_t{0});
    for (std::uint64_t w : words) ++start[(w >> shift) & mask];
    std::size_t offset = 0;
    for (std::size_t d = 0; d <= mask; ++d) {
      const std::size_t count = start[d];
      start[d] = offset;
      offset += count;
    }
    for (std::uint64_t w : words) scratch[start[(w >> shift) & mask]++] = w;
    words.swap(scratch);
  }
}

}  // namespace vesk

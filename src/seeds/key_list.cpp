#include "seeds/key_list.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "core/feature.h"
#include "core/messages.h"
#include "core/nucleotide.h"

namespace vesk {

namespace {

// count[k] of a key that never enters the index: a low-complexity key, or a trimmed one.
constexpr int excluded_key = -1;

template <typename T>
std::unique_ptr<T[]> work_array(std::size_t size, const char* variable) {
  try {
    return std::make_unique_for_overwrite<T[]>(size);
  } catch (const std::exception&) {
    allocation_failure(variable, "CreateKeyList()");
  }
}

void allocate_index(std::vector<int>& table, std::size_t size, const char* variable) {
  try {
    table.assign(size, 0);
  } catch (const std::exception&) {
    allocation_failure(variable, "CreateKeyList()");
  }
}

// Marks the keys of every word that puts one of `letters` (2-bit values) at each care
// position from `c` on. The keys are built as seed_key builds them, so a '@' position where
// both letters share their low bit has one value only: each distinct key is visited once,
// at most 2^weight leaves in all.
void exclude_words(const compiled_seed& seed, int c, std::uint32_t key, const int letters[2],
                   int* count) {
  if (c == seed.care_count) {
    count[key] = excluded_key;
    return;
  }
  const std::uint32_t b = seed.care_bits[c];
  const std::uint32_t mask = (1u << b) - 1u;
  const std::uint32_t v0 = static_cast<std::uint32_t>(letters[0]) & mask;
  const std::uint32_t v1 = static_cast<std::uint32_t>(letters[1]) & mask;
  exclude_words(seed, c + 1, (key << b) | v0, letters, count);
  if (v1 != v0) exclude_words(seed, c + 1, (key << b) | v1, letters, count);
}

// Homopolymer words above 11 bits, and words over any two letters above 15 bits: these keys
// collect the repeats that make huge, useless hit lists.
void exclude_low_complexity(const compiled_seed& seed, int* count) {
  if (seed.weight > 15) {
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) {
        const int letters[2] = {a, b};
        exclude_words(seed, 0, 0, letters, count);
      }
  } else if (seed.weight > 11) {
    for (int a = 0; a < 4; ++a) {
      const int letters[2] = {a, a};
      exclude_words(seed, 0, 0, letters, count);
    }
  }
}

// Histogram bin of a key count: bin b holds the counts from 2^b to 2^(b+1) - 1, and bin 0
// also the count 0.
int count_bin(int c) { return c <= 1 ? 0 : std::bit_width(static_cast<unsigned>(c)) - 1; }

// The smallest bin l such that the keys in bins 0 .. l exceed n - t sqrt(n): every key in a
// higher bin is trimmed, which removes fewer than t sqrt(n) keys. When no bin exceeds it
// (t = 0 makes the threshold n exactly), the bin where every key is counted: no trim.
int trim_bin(const int* count, std::int64_t n, double trim) {
  std::int64_t histogram[32] = {};
  for (std::int64_t k = 0; k < n; ++k) ++histogram[count_bin(count[k] < 0 ? 0 : count[k])];
  const double threshold = static_cast<double>(n) - (trim + 1e-32) * std::sqrt(static_cast<double>(n));
  std::int64_t accumulated = 0;
  for (int b = 0; b < 32; ++b) {
    accumulated += histogram[b];
    if (static_cast<double>(accumulated) > threshold) return b;
  }
  accumulated = 0;
  for (int b = 0; b < 32; ++b) {
    accumulated += histogram[b];
    if (accumulated >= n) return b;
  }
  return 31;
}

}  // namespace

key_list CreateKeyList(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim,
                       feature& f) {
  const int S = seed.span;
  const std::int64_t n = std::int64_t{1} << seed.weight;
  const int windows = length >= S ? length - S + 1 : 0;

  key_list index;
  allocate_index(index.first, static_cast<std::size_t>(n) + 1, "first");
  std::unique_ptr<int[]> count = work_array<int>(static_cast<std::size_t>(n), "count");
  std::memset(count.get(), 0, static_cast<std::size_t>(n) * sizeof(int));
  exclude_low_complexity(seed, count.get());

  // Local copies: the stores into count[] could otherwise alias the tables and force a
  // reload of them for every window.
  std::uint8_t masked[32];
  std::uint8_t code_bits[32];
  for (int c = 0; c < 32; ++c) {
    masked[c] = seed.masked[c];
    code_bits[c] = static_cast<std::uint8_t>(gv_code2bits[c]);
  }
  std::uint32_t care_mask[max_seed_bitweight];
  for (int c = 0; c < seed.care_count; ++c) care_mask[c] = (1u << seed.care_bits[c]) - 1u;

  // One pass over the windows: the key of each window start (or -1) goes to `list`, and the
  // keys are counted. The key equals seed_key's; only the mask test is incremental: a window
  // is clean when the last masked code seen lies before its start.
  std::unique_ptr<int[]> list = work_array<int>(static_cast<std::size_t>(windows), "list");
  std::int64_t total = 0;
  {
    int last_masked = -1;
    for (int j = 0; j + 1 < S && j < length; ++j)
      if (masked[chunk[j]]) last_masked = j;
    int* const counts = count.get();
    for (int s = 0; s < windows; ++s) {
      if (S > 0 && masked[chunk[s + S - 1]]) last_masked = s + S - 1;
      int key = -1;
      if (last_masked < s) {
        const std::uint8_t* w = chunk + s;
        std::uint32_t k = 0;
        for (int c = 0; c < seed.care_count; ++c)
          k = (k << seed.care_bits[c]) | (code_bits[w[seed.care_offset[c]]] & care_mask[c]);
        key = static_cast<int>(k);
        if (counts[key] == excluded_key) {
          key = -1;
        } else {
          ++counts[key];
          ++total;
        }
      }
      list[s] = key;
    }
  }

  // Trim the keys of the bins above l, whole bins at a time.
  const int l = trim_bin(count.get(), n, trim);
  const std::int64_t largest_kept = (std::int64_t{1} << (l + 1)) - 1;
  bool trimmed = false;
  for (std::int64_t k = 0; k < n; ++k) {
    if (count[k] > largest_kept) {
      total -= count[k];
      count[k] = excluded_key;
      ++f.keys_removed;
      trimmed = true;
    }
  }
  if (trimmed)
    for (int s = 0; s < windows; ++s)
      if (list[s] >= 0 && count[list[s]] == excluded_key) list[s] = -1;

  // first[k] = start of key k's run; the scatter below advances it to the run's end, which is
  // the start of key k + 1, and the final shift by one entry restores the starts.
  {
    int* const first = index.first.data();
    int offset = 0;
    for (std::int64_t k = 0; k < n; ++k) {
      first[k] = offset;
      if (count[k] > 0) offset += count[k];
    }
    first[n] = offset;
  }
  count.reset();

  allocate_index(index.listcompress, static_cast<std::size_t>(total) + 1, "listcompress");
  {
    int* const first = index.first.data();
    int* const positions = index.listcompress.data();
    // Window starts ascend, so every key's run comes out in ascending end positions.
    for (int s = 0; s < windows; ++s) {
      const int key = list[s];
      if (key >= 0) positions[first[key]++] = s + S;
    }
    std::memmove(first + 1, first, static_cast<std::size_t>(n) * sizeof(int));
    first[0] = 0;
  }
  return index;
}

}  // namespace vesk

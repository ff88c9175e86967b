#include "seeds/key_list.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "core/feature.h"
#include "core/huge_pages.h"
#include "core/messages.h"
#include "core/nucleotide.h"
#include "seeds/radix_sort.h"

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
    assign_on_huge_pages(table, size, 0);
  } catch (const std::exception&) {
    allocation_failure(variable, "CreateKeyList()");
  }
}

// The direct layout's starts from the full ones, first[0 .. n]: the largest block shift up
// to 8 at which every start lies within 16 bits of its block's. Starts ascend, so a block's
// largest offset is that of its last key; shift 0 always fits.
void compact_starts(const int* first, std::int64_t n, key_list& index) {
  int shift = 8;
  for (; shift > 0; --shift) {
    bool fits = true;
    for (std::int64_t b = 0; fits && (b << shift) <= n; ++b)
      fits = first[std::min(((b + 1) << shift) - 1, n)] - first[b << shift] <= 0xffff;
    if (fits) break;
  }
  try {
    index.block_first.resize(static_cast<std::size_t>((n >> shift) + 1));
    index.offset.resize(static_cast<std::size_t>(n + 1));
  } catch (const std::exception&) {
    allocation_failure("first", "CreateKeyList()");
  }
  index.block_shift = shift;
  for (std::int64_t b = 0; (b << shift) <= n; ++b) index.block_first[static_cast<std::size_t>(b)] = first[b << shift];
  for (std::int64_t k = 0; k <= n; ++k)
    index.offset[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(first[k] - first[(k >> shift) << shift]);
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
int trim_bin(const std::int64_t (&histogram)[32], std::int64_t n, double trim) {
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

int trim_bin(const int* count, std::int64_t n, double trim) {
  std::int64_t histogram[32] = {};
  for (std::int64_t k = 0; k < n; ++k) ++histogram[count_bin(count[k] < 0 ? 0 : count[k])];
  return trim_bin(histogram, n, trim);
}

// Whether the key is that of a word over one letter (above 11 bits) or over two letters
// (above 15 bits): the keys exclude_low_complexity marks, recognised from the key alone, for
// key spaces too large to mark. A '#' position holds a letter, a '@' position only its
// pyrimidine bit, so a word over {a, b} may show a & 1 or b & 1 there.
bool low_complexity_key(std::uint32_t key, const compiled_seed& seed) {
  if (seed.weight <= 11) return false;
  unsigned letters = 0;  // bit v: some '#' position holds the letter of value v
  unsigned classes = 0;  // bit v: some '@' position holds the pyrimidine bit v
  for (int c = seed.care_count - 1; c >= 0; --c) {
    if (seed.care_bits[c] == 2) {
      letters |= 1u << (key & 3u);
      key >>= 2;
    } else {
      classes |= 1u << (key & 1u);
      key >>= 1;
    }
  }
  auto over = [letters, classes](unsigned a, unsigned b) {
    const unsigned allowed_letters = (1u << a) | (1u << b);
    const unsigned allowed_classes = (1u << (a & 1u)) | (1u << (b & 1u));
    return (letters & ~allowed_letters) == 0 && (classes & ~allowed_classes) == 0;
  };
  if (seed.weight > 15) {
    for (unsigned a = 0; a < 4; ++a)
      for (unsigned b = a + 1; b < 4; ++b)
        if (over(a, b)) return true;
    return false;
  }
  for (unsigned a = 0; a < 4; ++a)
    if (over(a, a)) return true;
  return false;
}

// The window keys of a chunk, in window order: -1 where the window holds a masked code. The
// key equals seed_key's; only the mask test is incremental: a window is clean when the last
// masked code seen lies before its start.
template <typename Emit>
void for_each_window_key(const std::uint8_t* chunk, int length, const compiled_seed& seed, Emit&& emit) {
  const int S = seed.span;
  const int windows = length >= S ? length - S + 1 : 0;
  // Local copies: the caller's stores could otherwise alias the tables and force a reload of
  // them for every window.
  std::uint8_t masked[32];
  std::uint8_t code_bits[32];
  for (int c = 0; c < 32; ++c) {
    masked[c] = seed.masked[c];
    code_bits[c] = static_cast<std::uint8_t>(gv_code2bits[c]);
  }
  std::uint32_t care_mask[max_seed_bitweight];
  for (int c = 0; c < seed.care_count; ++c) care_mask[c] = (1u << seed.care_bits[c]) - 1u;
  int last_masked = -1;
  for (int j = 0; j + 1 < S && j < length; ++j)
    if (masked[chunk[j]]) last_masked = j;
  for (int s = 0; s < windows; ++s) {
    if (S > 0 && masked[chunk[s + S - 1]]) last_masked = s + S - 1;
    if (last_masked >= s) {
      emit(s, -1);
      continue;
    }
    const std::uint8_t* w = chunk + s;
    std::uint32_t k = 0;
    for (int c = 0; c < seed.care_count; ++c)
      k = (k << seed.care_bits[c]) | (code_bits[w[seed.care_offset[c]]] & care_mask[c]);
    emit(s, static_cast<int>(k));
  }
}

// The sparse layout from (key << 32 | position) words sorted by key, positions ascending
// within a key, keeping the keys that `keep`(key, count) accepts.
template <typename Keep>
void lay_out_sparse(const std::vector<std::uint64_t>& sorted, key_list& index, key_lookups lookups, Keep&& keep) {
  index.sparse = true;
  index.offset.clear();
  index.block_first.clear();
  index.block_shift = 0;
  index.first.clear();
  index.keys.clear();
  index.listcompress.clear();
  try {
    index.listcompress.reserve(sorted.size() + 1);
  } catch (const std::exception&) {
    allocation_failure("listcompress", "CreateKeyList()");
  }
  for (std::size_t i = 0; i < sorted.size();) {
    const std::uint64_t key_bits = sorted[i] >> 32;
    std::size_t j = i + 1;
    while (j < sorted.size() && (sorted[j] >> 32) == key_bits) ++j;
    const int key = static_cast<int>(key_bits);
    if (keep(key, static_cast<std::int64_t>(j - i))) {
      index.keys.push_back(key);
      index.first.push_back(static_cast<int>(index.listcompress.size()));
      for (std::size_t p = i; p < j; ++p) index.listcompress.push_back(static_cast<int>(sorted[p] & 0xffffffffu));
    }
    i = j;
  }
  index.first.push_back(static_cast<int>(index.listcompress.size()));
  index.listcompress.push_back(0);

  if (lookups == key_lookups::by_index_only) {
    index.slots.clear();
    return;
  }
  // At most half full, so that a probe for a key not stored ends soon.
  std::size_t size = 2;
  int bits = 1;
  while (size < 2 * index.keys.size()) {
    size *= 2;
    ++bits;
  }
  index.slots.assign(size, -1);
  index.slot_shift = 32 - bits;
  const std::uint32_t mask = static_cast<std::uint32_t>(size) - 1;
  for (int i = 0; i < static_cast<int>(index.keys.size()); ++i) {
    std::uint32_t s = index.slot_of(index.keys[static_cast<std::size_t>(i)]);
    while (index.slots[s] >= 0) s = (s + 1) & mask;
    index.slots[s] = i;
  }
}

std::vector<std::uint64_t> key_position_words(std::size_t reserve) {
  std::vector<std::uint64_t> words;
  try {
    words.reserve(reserve);
  } catch (const std::exception&) {
    allocation_failure("list", "CreateKeyList()");
  }
  return words;
}

// CreateKeyList in the sparse layout: the windows' (key, end) pairs sorted by key stand for
// the chains of `list`, and the histogram of the trim counts the keys that never occur (or are
// excluded) in bin 0 without listing them.
void sparse_key_list(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim, feature& f,
                     key_list& index, key_lookups lookups) {
  const int S = seed.span;
  const std::int64_t n = std::int64_t{1} << seed.weight;
  const std::size_t windows = length >= S ? static_cast<std::size_t>(length - S + 1) : 0;
  // A thread's small chunks list their windows into one buffer: with many small chunks, a
  // fresh buffer for each costs more in the allocator's lock, which all threads share, than
  // the listing.
  constexpr std::size_t reused_words = 4096;  // 32 KiB kept by each thread
  thread_local std::vector<std::uint64_t> small_words;
  std::vector<std::uint64_t> large_words;
  const bool small = windows <= reused_words;
  std::vector<std::uint64_t>& words = small ? small_words : large_words;
  words.clear();
  if (words.capacity() < windows) words = key_position_words(small ? reused_words : windows);
  for_each_window_key(chunk, length, seed, [&words, S](int s, int key) {
    if (key >= 0) words.push_back(static_cast<std::uint64_t>(key) << 32 | static_cast<std::uint32_t>(s + S));
  });
  // The sort's work space, kept by the thread for small chunks as their words are.
  thread_local std::vector<std::uint64_t> small_scratch;
  std::vector<std::uint64_t> large_scratch;
  sort_by_bits(words, small ? small_scratch : large_scratch, 32, 32 + seed.weight);
  large_scratch = {};

  // Counts of the keys that the direct layout would store before the trim.
  std::int64_t histogram[32] = {};
  std::int64_t distinct_above_one = 0;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i + 1;
    while (j < words.size() && (words[j] >> 32) == (words[i] >> 32)) ++j;
    const auto count = static_cast<std::int64_t>(j - i);
    if (count >= 2 && !low_complexity_key(static_cast<std::uint32_t>(words[i] >> 32), seed)) {
      ++histogram[count_bin(static_cast<int>(count))];
      ++distinct_above_one;
    }
    i = j;
  }
  histogram[0] = n - distinct_above_one;
  const int l = trim_bin(histogram, n, trim);
  const std::int64_t largest_kept = (std::int64_t{1} << (l + 1)) - 1;

  lay_out_sparse(words, index, lookups, [&](int key, std::int64_t count) {
    if (low_complexity_key(static_cast<std::uint32_t>(key), seed)) return false;
    if (count > largest_kept) {
      ++f.keys_removed;
      return false;
    }
    return true;
  });
}

key_list direct_key_list(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim,
                         feature& f) {
  const int S = seed.span;
  const std::int64_t n = std::int64_t{1} << seed.weight;

  key_list index;
  std::unique_ptr<int[]> starts = work_array<int>(static_cast<std::size_t>(n) + 1, "first");
  std::unique_ptr<int[]> count = work_array<int>(static_cast<std::size_t>(n), "count");
  std::memset(count.get(), 0, static_cast<std::size_t>(n) * sizeof(int));
  exclude_low_complexity(seed, count.get());

  // One pass over the windows: the key of each window start (or -1) goes to `list`, and the
  // keys are counted.
  const int windows = length >= S ? length - S + 1 : 0;
  std::unique_ptr<int[]> list = work_array<int>(static_cast<std::size_t>(windows), "list");
  std::int64_t total = 0;
  {
    int* const counts = count.get();
    int* const keys = list.get();
    for_each_window_key(chunk, length, seed, [counts, keys, &total](int s, int key) {
      if (key >= 0) {
        if (counts[key] == excluded_key) {
          key = -1;
        } else {
          ++counts[key];
          ++total;
        }
      }
      keys[s] = key;
    });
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
    int* const first = starts.get();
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
    int* const first = starts.get();
    int* const positions = index.listcompress.data();
    // Window starts ascend, so every key's run comes out in ascending end positions.
    for (int s = 0; s < windows; ++s) {
      const int key = list[s];
      if (key >= 0) positions[first[key]++] = s + S;
    }
    std::memmove(first + 1, first, static_cast<std::size_t>(n) * sizeof(int));
    first[0] = 0;
  }
  list.reset();
  compact_starts(starts.get(), n, index);
  return index;
}

}  // namespace

bool sparse_keys(int weight, long long windows) {
  return (std::int64_t{1} << weight) / 4 > windows;
}

void CreateKeyList(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim, feature& f,
                   key_list& into, key_layout layout, key_lookups lookups) {
  const long long windows = length >= seed.span ? length - seed.span + 1 : 0;
  if (layout == key_layout::sparse || (layout == key_layout::automatic && sparse_keys(seed.weight, windows)))
    sparse_key_list(chunk, length, seed, trim, f, into, lookups);
  else
    into = direct_key_list(chunk, length, seed, trim, f);
}

key_list CreateKeyList(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim,
                       feature& f, key_layout layout) {
  key_list index;
  CreateKeyList(chunk, length, seed, trim, f, index, layout);
  return index;
}

key_list index_sequence_windows(const sequence_view& sequence, const compiled_seed& seed, key_layout layout) {
  const int S = seed.span;
  long long windows = 0;
  for (int j = 0; j < sequence.nbchunks; ++j)
    if (sequence.chunk_sizes[j] >= S) windows += sequence.chunk_sizes[j] - S + 1;
  const bool sparse = layout == key_layout::sparse || (layout == key_layout::automatic && sparse_keys(seed.weight, windows));

  key_list index;
  if (sparse) {
    std::vector<std::uint64_t> words = key_position_words(static_cast<std::size_t>(windows));
    for (int j = 0; j < sequence.nbchunks; ++j) {
      const int start = sequence.chunk_starts[j];
      for_each_window_key(sequence.chunk(j), sequence.chunk_sizes[j], seed, [&words, start](int s, int key) {
        if (key >= 0) words.push_back(static_cast<std::uint64_t>(key) << 32 | static_cast<std::uint32_t>(start + s));
      });
    }
    std::vector<std::uint64_t> scratch;
    sort_by_bits(words, scratch, 32, 32 + seed.weight);
    scratch = {};
    lay_out_sparse(words, index, key_lookups::by_key, [](int, std::int64_t) { return true; });
    return index;
  }

  // Direct: count the keys, turn the counts into run starts, then scatter the window starts
  // in ascending order.
  const std::size_t n = std::size_t{1} << seed.weight;
  std::vector<int> starts;
  allocate_index(starts, n + 1, "first");
  std::vector<int> keys;
  try {
    keys.reserve(static_cast<std::size_t>(windows));
  } catch (const std::exception&) {
    allocation_failure("list", "CreateKeyList()");
  }
  int* const first = starts.data();
  for (int j = 0; j < sequence.nbchunks; ++j)
    for_each_window_key(sequence.chunk(j), sequence.chunk_sizes[j], seed, [&keys, first](int, int key) {
      keys.push_back(key);
      if (key >= 0) ++first[key + 1];
    });
  for (std::size_t k = 0; k < n; ++k) first[k + 1] += first[k];
  allocate_index(index.listcompress, static_cast<std::size_t>(first[n]) + 1, "listcompress");
  std::vector<int> next(first, first + n);
  std::size_t w = 0;
  for (int j = 0; j < sequence.nbchunks; ++j) {
    const int start = sequence.chunk_starts[j];
    const int chunk_windows = sequence.chunk_sizes[j] >= S ? sequence.chunk_sizes[j] - S + 1 : 0;
    for (int s = 0; s < chunk_windows; ++s, ++w) {
      const int key = keys[w];
      if (key >= 0) index.listcompress[static_cast<std::size_t>(next[static_cast<std::size_t>(key)]++)] = start + s;
    }
  }
  next = {};
  keys = {};
  compact_starts(first, static_cast<std::int64_t>(n), index);
  return index;
}

}  // namespace vesk

// The seed index of one chunk for one pattern: for every key, the ascending window ends at
// which the chunk has that key. The same layout indexes the windows of a whole scanned
// sequence, so that a small chunk can find its hits through its own keys.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "core/sequences.h"
#include "seeds/seed_pattern.h"

namespace vesk {

struct feature;

// The positions of one key, ascending; empty for a key with no stored position.
struct key_run {
  const int* begin;
  const int* end;
};

// Direct layout: where key k's positions start in listcompress, from the list's arrays (a scan
// holds them in locals).
inline int direct_start(const std::uint16_t* offset, const int* block_first, int block_shift, int key) {
  const auto k = static_cast<std::uint32_t>(key);
  return block_first[k >> block_shift] + offset[k];
}

// Direct layout: key k's positions are listcompress[start(k) .. start(k + 1)), where start(k)
// = block_first[k >> block_shift] + offset[k] for 0 <= k <= 2^weight: 2 bytes a key where a
// full offset would take 4, since a key space of 2^18 takes a megabyte of those whatever the
// chunk's length (a 100 kb contig has 0.4 MB of positions). block_shift is the largest (up to
// 8) for which every block's offsets fit 16 bits. Sparse layout, for a key space much larger
// than the windows indexed: `keys` holds the stored keys in increasing order, `first`
// keys.size() + 1 offsets, and keys[i]'s positions are listcompress[first[i] .. first[i + 1]);
// `slots` finds i from a key, unless the list was built for reads by index only (then it is
// empty). Either way listcompress ends with one spare entry, and memory stays near the work: a
// 30-bit pattern over 10 kb takes kilobytes, not 4 GB of offsets.
struct key_list {
  bool sparse = false;
  std::vector<std::uint16_t> offset;
  std::vector<int> block_first;
  int block_shift = 0;
  std::vector<int> first;
  std::vector<int> listcompress;
  std::vector<int> keys;
  std::vector<int> slots;  // open addressing on the key's hash: index into keys, or -1
  int slot_shift = 32;     // 32 - log2(slots.size())

  // Inlined: the scans call it per window, and as a call it cost a few percent of a run.
  [[gnu::always_inline]] key_run run(int key) const {
    if (!sparse) return direct_run(key);
    const int i = find(key);
    if (i < 0) return {listcompress.data(), listcompress.data()};
    return {listcompress.data() + first[i], listcompress.data() + first[i + 1]};
  }
  // Direct layout: the run of `key`.
  key_run direct_run(int key) const {
    return {listcompress.data() + start(key), listcompress.data() + start(key + 1)};
  }
  // Direct layout: where key k's positions start (k = 2^weight: their number).
  int start(int key) const { return direct_start(offset.data(), block_first.data(), block_shift, key); }
  // Sparse layout: the run of the i-th stored key.
  key_run run_at(int i) const { return {listcompress.data() + first[i], listcompress.data() + first[i + 1]}; }
  // Number of stored positions.
  long long stored() const {
    if (sparse) return first.empty() ? 0 : first.back();
    return offset.empty() ? 0 : start(static_cast<int>(offset.size()) - 1);
  }
  // Bytes held by the arrays.
  std::size_t capacity_bytes() const {
    return offset.capacity() * sizeof(std::uint16_t) +
           (block_first.capacity() + first.capacity() + listcompress.capacity() + keys.capacity() + slots.capacity()) *
               sizeof(int);
  }

  // Sparse layout: the index in `keys` of `key`, or -1.
  int find(int key) const {
    assert(!slots.empty() || keys.empty());  // not a list built for reads by index only
    if (slots.empty()) return -1;
    const std::uint32_t mask = static_cast<std::uint32_t>(slots.size()) - 1;
    for (std::uint32_t s = slot_of(key); ; s = (s + 1) & mask) {
      const int i = slots[s];
      if (i < 0 || keys[i] == key) return i;
    }
  }
  // Fibonacci hashing: the top bits of the product mix every bit of the key.
  std::uint32_t slot_of(int key) const {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(key) * 0x9E3779B1u)) >>
                                      slot_shift);
  }
};

enum class key_layout { automatic, direct, sparse };

// The layout `automatic` chooses: sparse when the key space exceeds four times the windows.
bool sparse_keys(int weight, long long windows);

// Indexes `chunk` for `seed`, leaving out low-complexity keys and, with the trim coefficient
// of -t, the most over-represented keys (counted in f.keys_removed). Both layouts store the
// same runs and remove the same keys.
key_list CreateKeyList(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim,
                       feature& f, key_layout layout = key_layout::automatic);
// The same into `into`, whose arrays a sparse list reuses. A sparse list built for reads by
// index only (run_at: a scan whose hits come listed through the second sequence's index) has
// no table to find a key, which would take 8 to 16 bytes a key.
enum class key_lookups { by_key, by_index_only };
void CreateKeyList(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim, feature& f,
                   key_list& into, key_layout layout = key_layout::automatic,
                   key_lookups lookups = key_lookups::by_key);


// Every window of every chunk of `sequence` (none across two chunks, none holding a masked
// code), by key, as window starts in the sequence's code array. Nothing is left out: a scan
// looks up only keys that its chunk's list holds.
key_list index_sequence_windows(const sequence_view& sequence, const compiled_seed& seed,
                                key_layout layout = key_layout::automatic);

}  // namespace vesk

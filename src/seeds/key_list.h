// The seed index of one chunk for one pattern: for every key, the ascending window ends at
// which the chunk has that key.
#pragma once

#include <cstdint>
#include <vector>

#include "seeds/seed_pattern.h"

namespace vesk {

struct feature;

// Positions of key k: listcompress[first[k]] .. listcompress[first[k + 1]] (exclusive).
struct key_list {
  std::vector<int> first;         // 2^weight + 1 offsets
  std::vector<int> listcompress;  // stored positions + 1 spare entry
};

// Indexes `chunk` for `seed`, leaving out low-complexity keys and, with the trim coefficient
// of -t, the most over-represented keys (counted in f.keys_removed).
key_list CreateKeyList(const std::uint8_t* chunk, int length, const compiled_seed& seed, double trim,
                       feature& f);

}  // namespace vesk

// Hit scanning: index a chunk with every seed pattern, walk every window of the other
// sequence, chain the seed hits on nearby diagonals into tuple lists and hand the chains that
// can no longer grow to the inner assembly thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/sequences.h"
#include "seeds/key_list.h"
#include "seeds/search_settings.h"

namespace vesk {

struct feature;

// The windows of the second sequence by key, one list per seed pattern, built once per run
// and shared read-only by the workers. A chunk whose key lists are all sparse finds its hits
// by looking its own keys up here instead of computing the key of every scanned window.
struct second_index {
  std::vector<key_list> seeds;
};
second_index index_second_sequence(const search_settings& s, const sequence_view& second);
// Whether a chunk of this length gets sparse key lists for every pattern, and so would read
// the index of the second sequence.
bool chunk_reads_second_index(const search_settings& s, int chunk_size);

// The indexed chunk against every chunk of the second sequence. With `index` (of this second
// sequence) a chunk that can use it visits only the windows that share a key with it; the
// hits, the chains and every counter are the same either way. In a file compared with itself,
// `own_chunk` is the indexed record's own chunk there: the record meets itself as a one-record
// file does (each pair of regions once, none closer than -T on the forward strand), so that
// neither the identity nor each repeat twice is reported; every other chunk is scanned whole.
int Assemble(const search_settings& s, const std::uint8_t* indexed, int indexed_size,
             const sequence_view& second, feature& f, const second_index* index = nullptr,
             int own_chunk = -1);
// One sequence against its own reverse complement (`reverse` indexed, `forward` scanned).
int AssembleSelfReverse(const search_settings& s, const std::uint8_t* reverse, const std::uint8_t* forward,
                        int size, feature& f);
// One sequence against itself.
int AssembleSelf(const search_settings& s, const std::uint8_t* sequence, int size, feature& f);

// Writes the progress dots that bring f.dots up to the share done / total of f.dot_budget, and
// records that share for the progress line.
void ProgressDots(double done, double total, feature& f);

}  // namespace vesk

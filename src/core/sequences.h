// An input file as the stages read it: the codes of all its chunks, concatenated, and its
// chunk tables. A view of storage that the driver owns for the whole run; with one input file
// the second file's view shows the very same buffers as the first's, which is how the
// self-comparison rules recognise a letter aligned with itself.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {

struct sequence_view {
  const std::uint8_t* codes = nullptr;
  int size = 0;
  int nbchunks = 0;
  const int* chunk_sizes = nullptr;
  const int* chunk_starts = nullptr;  // chunk k holds codes[chunk_starts[k] .. + chunk_sizes[k])
  const std::string* chunk_names = nullptr;

  const std::uint8_t* chunk(int k) const { return codes + chunk_starts[k]; }
};

}  // namespace vesk

#include "input/transforms.h"

#include <cstdint>
#include <exception>

#include "core/messages.h"
#include "core/nucleotide.h"

namespace vesk {

std::vector<std::uint8_t> CreateDataReverseComplement(const std::uint8_t* data, int size,
                                                      int nbchunks, const int* chunk_sizes,
                                                      const int* chunk_starts, std::size_t spare_codes) {
  std::vector<std::uint8_t> reverse;
  try {
    reverse.reserve(static_cast<std::size_t>(size) + spare_codes);
    reverse.resize(static_cast<std::size_t>(size));
  } catch (const std::exception&) {
    allocation_failure("data_rev", "CreateDataReverseComplement()");
  }
  for (int k = 0; k < nbchunks; ++k) {
    const int s = chunk_sizes[k];
    if (s < 1) continue;
    const std::uint8_t* forward = data + chunk_starts[k];
    std::uint8_t* backward = reverse.data() + chunk_starts[k] + s - 1;
    for (int j = 0; j < s; ++j) backward[-j] = gv_complement[forward[j]];
  }
  return reverse;
}

std::vector<int> ComputeDotsTable(int nbchunks, const int* chunk_sizes, int dots_per_strand) {
  std::vector<int> dots;
  try {
    dots.assign(static_cast<std::size_t>(nbchunks), 0);
  } catch (const std::exception&) {
    allocation_failure("dots", "ComputeDotsTable()");
  }
  // 64 bits: dots_per_strand x a cumulative size of up to 2^31 letters overflows an int.
  std::int64_t total = 0;
  for (int i = 0; i < nbchunks; ++i) total += chunk_sizes[i];
  const std::int64_t budget = dots_per_strand;
  std::int64_t done = 0;
  std::int64_t given = 0;
  // Chunk i gets the dots that bring the total from ceil(budget x done / total) to
  // ceil(budget x (done + size) / total), so the whole file gets exactly `budget` dots.
  for (int i = 0; i < nbchunks; ++i) {
    done += chunk_sizes[i];
    while (budget * done > given * total) {
      ++dots[i];
      ++given;
    }
  }
  return dots;
}

}  // namespace vesk

#include "seeds/seed_pattern.h"

#include <cassert>
#include <exception>
#include <utility>

#include "core/messages.h"

namespace vesk {

void normalise_patterns(parameter_record& p) {
  p.gp_motif_max_span = 0;
  p.gp_motif_min_span = 1056964608;
  for (int i = 0; i < p.gp_motif_count; ++i) {
    std::string& motif = p.gp_motif[i];
    int span = 0;
    int weight = 0;
    for (; span < static_cast<int>(motif.size()) && motif[span] != '\0'; ++span) {
      char& c = motif[span];
      if (c == '#')
        weight += 2;
      else if (c == '@')
        weight += 1;
      else
        c = '-';
    }
    motif.resize(static_cast<std::size_t>(span));
    p.gp_motif_span[i] = span;
    p.gp_motif_bitweight[i] = weight;
    if (span > p.gp_motif_max_span) p.gp_motif_max_span = span;
    if (span < p.gp_motif_min_span) p.gp_motif_min_span = span;
  }
  // This exchange order decides the order of patterns of equal span, which shows in the
  // reports and in which pattern the seed statistics take as entry 0: keep it as it is.
  for (int c = 1; c < p.gp_motif_count; ++c) {
    for (int j = 0; j < c; ++j) {
      if (p.gp_motif_span[j] > p.gp_motif_span[c]) {
        std::swap(p.gp_motif[j], p.gp_motif[c]);
        std::swap(p.gp_motif_span[j], p.gp_motif_span[c]);
        std::swap(p.gp_motif_bitweight[j], p.gp_motif_bitweight[c]);
      }
    }
  }
}

code_mask seed_code_mask(bool lowercase) {
  code_mask mask{};
  for (int code = 0; code < 32; ++code)
    mask.masked[code] = static_cast<std::uint8_t>(gv_masked[code] != 0 || (lowercase && code >= 16));
  return mask;
}

compiled_seed compile_seed(const std::string& pattern, const code_mask& mask) {
  compiled_seed seed;
  for (int code = 0; code < 32; ++code) seed.masked[code] = mask.masked[code];
  seed.span = static_cast<int>(pattern.size());
  for (int j = 0; j < seed.span; ++j) {
    const int bits = pattern[j] == '#' ? 2 : pattern[j] == '@' ? 1 : 0;
    if (bits == 0) continue;
    assert(seed.weight + bits <= max_seed_bitweight);
    if (seed.weight + bits > max_seed_bitweight) break;
    seed.care_offset[seed.care_count] = j;
    seed.care_bits[seed.care_count] = static_cast<std::uint8_t>(bits);
    ++seed.care_count;
    seed.weight += bits;
  }
  return seed;
}

int initialise_deltashift(int delta, std::vector<int>& shift_table) {
  if (!shift_table.empty()) return 0;
  const int entries = 2 * delta + 1;
  try {
    shift_table.resize(static_cast<std::size_t>(entries));
  } catch (const std::exception&) {
    allocation_failure("gv_delta_shift", "\"initialise_deltashift\"()");
  }
  // 0, -1, +1, -2, +2, ...: nearest diagonals first, the lower before the upper.
  for (int i = 0; i < entries; ++i) shift_table[i] = (i % 2 == 0) ? i / 2 : -(i + 1) / 2;
  return 0;
}

}  // namespace vesk

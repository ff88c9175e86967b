/*
 * Turns the textual seed patterns into the records the key loops read, and computes the keys of
 * consecutive windows for several patterns at once. Patterns are first cleaned and ordered by
 * span, then compiled against one table of masked codes. The rolling reader builds its shifts and
 * masks from those compiled seeds, provided they pass its usability test, and from then on takes
 * in one letter per step. A separate helper builds the table of neighbouring diagonals.
 */
#include "seeds/seed_pattern.h"

#include <algorithm>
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
    // Cuts the text at an embedded NUL, so that its size equals the span: compile_seed takes the
    // span from the size.
    motif.resize(static_cast<std::size_t>(span));
    p.gp_motif_span[i] = span;
    p.gp_motif_bitweight[i] = weight;
    if (span > p.gp_motif_max_span) p.gp_motif_max_span = span;
    if (span < p.gp_motif_min_span) p.gp_motif_min_span = span;
  }
  // This exchange order decides the order of patterns of equal span, which shows in the
  // reports and in which pattern the seed statistics take as entry 0: keep it as it is.
  for (int c = 1; c < p.gp_motif_count; ++c) {
    // After pass c, entries 0 to c are in span order, but equal spans may change places: A(5),
    // B(5), C(3) ends as C, B, A, because C is exchanged with A directly.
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
    // The span stays whole, so letters under dropped positions must still be unmasked. Each kept
    // position weighs at least one bit, which also keeps the care arrays within bounds.
    if (seed.weight + bits > max_seed_bitweight) break;
    seed.care_offset[seed.care_count] = j;
    seed.care_bits[seed.care_count] = static_cast<std::uint8_t>(bits);
    ++seed.care_count;
    seed.weight += bits;
  }
  return seed;
}

bool rolling_keys::usable(const std::vector<compiled_seed>& seeds) {
  if (seeds.size() > static_cast<std::size_t>(max_seed_patterns)) return false;
  for (const compiled_seed& seed : seeds) {
    // Two bits a letter: 32 letters fill the 64-bit word.
    if (seed.span < 1 || seed.span > 32) return false;
    // One history of masked positions serves all the patterns, so their tables must agree.
    for (int code = 0; code < 32; ++code)
      if (seed.masked[code] != seeds[0].masked[code]) return false;
  }
  return !seeds.empty();
}

// Keeps pointers to the sequence and to the first seed's mask table, so both must outlive this
// object.
rolling_keys::rolling_keys(const std::uint8_t* seq, int size, const std::vector<compiled_seed>& seeds, int start)
    : seq_(seq), size_(size), masked_code_(seeds[0].masked), pattern_count_(static_cast<int>(seeds.size())) {
  assert(usable(seeds));
  int longest = 0;
  for (const compiled_seed& seed : seeds) longest = std::max(longest, seed.span);
  for (std::size_t k = 0; k < seeds.size(); ++k) {
    const compiled_seed& seed = seeds[k];
    pattern& p = patterns_[k];
    p.end_shift = longest - seed.span;
    p.span_bits = (std::uint64_t{1} << seed.span) - 1;
    // Letter j of the window lies at bits 2 (span - 1 - j) and up of its word; the care
    // positions fill the key from its top, the first one highest.
    int key_bits = seed.weight;
    // For "##-@#" (span 5, weight 7) the fields are: from 6, to 3, four bits; from 2, to 2, one
    // bit; from 0, to 0, two bits. The care mask is then 0x3C7.
    for (int c = 0; c < seed.care_count;) {
      int d = c + 1;
      if (seed.care_bits[c] == 2)
        while (d < seed.care_count && seed.care_bits[d] == 2 && seed.care_offset[d] == seed.care_offset[d - 1] + 1) ++d;
      int width = 0;
      for (int e = c; e < d; ++e) width += seed.care_bits[e];
      key_bits -= width;
      field& f = p.fields[p.field_count++];
      f.from = static_cast<std::uint8_t>(2 * (seed.span - 1 - seed.care_offset[d - 1]));
      f.to = static_cast<std::uint8_t>(key_bits);
      f.bits = (std::uint32_t{1} << width) - 1;
      p.care_mask |= static_cast<std::uint64_t>(f.bits) << f.from;
      c = d;
    }
  }
  at_ = start;
  // Fills the word with the longest window at `start`; positions past the end enter as masked, so
  // only windows that reach them give -1.
  for (int i = 0; i < longest; ++i) push(at_++);
}

#if defined(__x86_64__)
__attribute__((target("bmi2"))) void rolling_keys::next_extracted(int* keys) {
  for (int k = 0; k < pattern_count_; ++k) {
    const pattern& p = patterns_[k];
    const bool masked = (masked_ >> p.end_shift) & p.span_bits;
    // Extracted even for a masked window, whose key the next line discards.
    const int key = static_cast<int>(__builtin_ia32_pext_di(letters_ >> (2 * p.end_shift), p.care_mask));
    keys[k] = masked ? -1 : key;
  }
  push(at_++);
}
#else
void rolling_keys::next_extracted(int* keys) { next(keys); }
#endif

int initialise_deltashift(int delta, std::vector<int>& shift_table) {
  // A table already there is kept even if `delta` differs; empty it first to get another.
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

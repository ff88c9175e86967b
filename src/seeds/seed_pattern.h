// Spaced seed patterns: '#' the letters must be equal (2 key bits), '@' equal or a transition
// apart (1 bit, the purine/pyrimidine bit), '-' or '_' any letters (0 bits).
//
// A window is identified by its end (start + span, exclusive). Its key packs the care
// positions in pattern order, the first in the most significant bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/nucleotide.h"
#include "core/params.h"

namespace vesk {

// Patterns heavier than this cannot be indexed: the key must stay a non-negative 32-bit int
// and the index holds 2^weight + 1 ints.
inline constexpr int max_seed_bitweight = 30;

// Recomputes spans and bit weights of gp_motif[0 .. gp_motif_count - 1], rewrites every
// character other than '#' and '@' to '-', sets the smallest and largest span and orders the
// patterns by increasing span (with the exchange procedure, whose order among equal spans is
// part of the program's behaviour).
void normalise_patterns(parameter_record& p);

// The codes that may not stand anywhere in a seed window: gv_masked (N and the ambiguity
// codes), and with -l every lower-case code as well.
struct code_mask {
  std::uint8_t masked[32];
};
code_mask seed_code_mask(bool lowercase);

// A pattern prepared for the key loops: the care positions with their kind, the span over
// which every letter (jokers included) must be unmasked, and the run's mask itself, so that
// a key reads nothing but the window and this record.
struct compiled_seed {
  int span = 0;
  int weight = 0;
  int care_count = 0;
  // At most max_seed_bitweight care positions (every '@' weighs one bit).
  int care_offset[max_seed_bitweight] = {};
  std::uint8_t care_bits[max_seed_bitweight] = {};  // 2 for '#', 1 for '@'
  std::uint8_t masked[32] = {};
};

// Any character other than '#' and '@' is a joker. Care positions past max_seed_bitweight bits
// are dropped (the command line refuses such patterns before this is reached).
compiled_seed compile_seed(const std::string& pattern, const code_mask& mask);

// The key of the window of `seed` starting at `start`, or -1 when the window holds a masked
// code (N, an ambiguity code, or with -l a lower-case letter) anywhere in its span, jokers
// included. The key list and the scan both call this, so their keys are identical.
inline int seed_key(const std::uint8_t* seq, int start, const compiled_seed& seed) {
  const std::uint8_t* w = seq + start;
  for (int j = 0; j < seed.span; ++j)
    if (seed.masked[w[j]]) return -1;
  std::uint32_t key = 0;
  for (int c = 0; c < seed.care_count; ++c) {
    // A '#' takes both bits of the letter, a '@' only the low (pyrimidine) bit.
    const std::uint32_t b = seed.care_bits[c];
    key = (key << b) | (static_cast<std::uint32_t>(gv_code2bits[w[seed.care_offset[c]]]) & ((1u << b) - 1u));
  }
  int k = static_cast<int>(key);
  return k < 0 ? -1 : k;
}

// Whether the processor extracts bits fast (BMI2's pext): Intel from Haswell on, AMD from
// Zen 3 on, whose earlier processors with BMI2 run it as a long microcode; asked once.
inline bool bmi2_available() {
#if defined(__x86_64__)
  static const bool available =
      __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
  return available;
#else
  return false;
#endif
}

// The keys of consecutive windows of several patterns, one position after the other, the
// same as seed_key's. The letters of the last 32 positions are kept two bits each in one word
// (the newest lowest) with a bit each for a masked code, so that a key is a few shifts of
// that word instead of a read of every care letter of its window: the whole cost of a scan
// of a long second sequence where hits are rare. Patterns longer than 32 letters, or
// masking differently, are left to seed_key (`usable`).
class rolling_keys {
 public:
  static bool usable(const std::vector<compiled_seed>& seeds);

  // Ready for the windows starting at `start` of seq[0, size).
  rolling_keys(const std::uint8_t* seq, int size, const std::vector<compiled_seed>& seeds, int start);

  // keys[k] = seed_key of pattern k's window at the current start, or -1 when that window
  // holds a masked code or runs past the end; then moves the start one on.
  void next(int* keys) {
    for (int k = 0; k < pattern_count_; ++k) {
      const pattern& p = patterns_[k];
      if ((masked_ >> p.end_shift) & p.span_bits) {
        keys[k] = -1;
        continue;
      }
      const std::uint64_t w = letters_ >> (2 * p.end_shift);
      std::uint32_t key = 0;
      for (int f = 0; f < p.field_count; ++f)
        key |= static_cast<std::uint32_t>((w >> p.fields[f].from) & p.fields[f].bits) << p.fields[f].to;
      keys[k] = static_cast<int>(key);
    }
    push(at_++);
  }

  // The same, each key extracted from the window's word in one instruction: the fields lie in
  // the key in the order and bits they have in the window, which is what BMI2's pext packs.
  // Only where bmi2_available().
  void next_extracted(int* keys);
  // next_extracted where `extracting` (bmi2_available(), asked once by the caller), else next.
  void next(int* keys, bool extracting) {
    if (extracting)
      next_extracted(keys);
    else
      next(keys);
  }

 private:
  // A run of care letters that lies in the key as it lies in the window: consecutive '#'
  // positions, or one '@' (the low bit of its letter).
  struct field {
    std::uint8_t from;  // the run's lowest bit in the window's word (its last letter lowest)
    std::uint8_t to;    // its lowest bit in the key
    std::uint32_t bits; // its mask, from bit 0
  };
  struct pattern {
    int end_shift = 0;             // letters between the window's end and the longest's
    std::uint64_t span_bits = 0;   // one bit for each letter of the window
    int field_count = 0;
    field fields[max_seed_bitweight] = {};
    std::uint64_t care_mask = 0;  // every field's bits in the window's word
  };

  void push(int position) {
    const std::uint8_t code = position < size_ ? seq_[position] : 0;
    const bool out = position >= size_ || masked_code_[code];
    letters_ = letters_ << 2 | static_cast<std::uint64_t>(gv_code2bits[code] & 3);
    masked_ = masked_ << 1 | static_cast<std::uint64_t>(out);
  }

  const std::uint8_t* seq_;
  int size_;
  int at_;  // the next position to take in: the current start plus the longest span
  std::uint64_t letters_ = 0;
  std::uint64_t masked_ = 0;
  const std::uint8_t* masked_code_;
  int pattern_count_;
  pattern patterns_[max_seed_patterns];  // in place: a scan makes one, an enumerator one a block
};

// The order in which the scan visits the neighbouring diagonals of a hit: 0, -1, +1, -2, +2,
// ..., -delta, +delta, written into `shift_table` unless it already holds a table (built once
// per run). Returns 0.
int initialise_deltashift(int delta, std::vector<int>& shift_table);

}  // namespace vesk

/*
 * Checks how seed patterns are put in order, compiled and turned into integer keys, and how the
 * table of diagonal shifts is built. Normalisation and single keys are compared with hand-written
 * tables. Random patterns then compare seed_key with a plain character-by-character reading, and
 * the rolling keys are compared with seed_key in turn, so a fault in the plain reading would
 * weaken both. Random inputs come from generators with fixed seeds, so a failing round can be
 * repeated.
 */
#include "seeds/seed_pattern.h"

#include <cstdint>
#include <random>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/nucleotide.h"
#include "core/params.h"
#include "support/codes.h"

namespace vesk {
namespace {

using vesk_test::codes_of;

// One input list with the state expected after normalisation. The vectors motifs, spans and
// weights run in parallel and follow the output order, not the order of given, so a reordered case
// must list all three in the new order.
struct normalise_case {
  const char* name;
  std::vector<std::string> given;
  std::vector<std::string> motifs;
  std::vector<int> spans;
  std::vector<int> weights;
  int min_span;
  int max_span;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on failure
// instead of the raw bytes of the struct. It must therefore stay in the namespace of the type.
void PrintTo(const normalise_case& c, std::ostream* os) { *os << c.name; }

// A span counts every position, jokers included, while a weight adds 2 bits for '#' and 1 for '@'.
// So "#@@-@#" has span 6 and weight 2 + 1 + 1 + 0 + 1 + 2 = 7.
const normalise_case normalise_cases[] = {
    {"underscore_becomes_a_dash", {"##_#"}, {"##-#"}, {4}, {6}, 4, 4},
    {"any_other_character_is_a_joker", {"#x#"}, {"#-#"}, {3}, {4}, 3, 3},
    {"ordered_already", {"###", "##-#"}, {"###", "##-#"}, {3, 4}, {6, 6}, 3, 4},
    {"reordered_by_span", {"##-#", "###"}, {"###", "##-#"}, {3, 4}, {6, 6}, 3, 4},
    {"weight_zero_pattern", {"##", "--"}, {"##", "--"}, {2, 2}, {4, 0}, 2, 2},
    {"transition_positions_weigh_one_bit", {"#@@-@#"}, {"#@@-@#"}, {6}, {7}, 6, 6},
    // The exchange procedure does not keep equal spans in their given order.
    {"equal_spans_after_a_shorter_one", {"###", "#@#", "##"}, {"##", "#@#", "###"}, {2, 3, 3}, {4, 5, 6}, 2, 3},
    {"defaults", {"###-#@-##@##", "###--#-#--#-###"}, {"###-#@-##@##", "###--#-#--#-###"}, {12, 15}, {18, 18},
     12, 15},
    {"empty_pattern", {"#", ""}, {"", "#"}, {0, 1}, {0, 2}, 0, 1},
};

class normalise_test : public ::testing::TestWithParam<normalise_case> {};

TEST_P(normalise_test, spans_weights_and_order) {
  const normalise_case& c = GetParam();
  parameter_record p;
  // The count is set by hand because normalise_patterns takes the record as it is; the loop below
  // fills just that many entries.
  p.gp_motif_count = static_cast<int>(c.given.size());
  for (std::size_t i = 0; i < c.given.size(); ++i) p.gp_motif[i] = c.given[i];
  normalise_patterns(p);
  ASSERT_EQ(p.gp_motif_count, static_cast<int>(c.motifs.size()));
  for (std::size_t i = 0; i < c.motifs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(p.gp_motif[i], c.motifs[i]);
    EXPECT_EQ(p.gp_motif_span[i], c.spans[i]);
    EXPECT_EQ(p.gp_motif_bitweight[i], c.weights[i]);
  }
  EXPECT_EQ(p.gp_motif_min_span, c.min_span);
  EXPECT_EQ(p.gp_motif_max_span, c.max_span);
}

// The case name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(seed_pattern, normalise_test, ::testing::ValuesIn(normalise_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pattern i is '#' followed by jokers, 32 - i letters in all, so the input runs from span 32 down
// to 1 and has to be fully reversed. The expected minimum of 1 holds only while max_seed_patterns
// is 32.
TEST(seed_pattern, thirty_two_patterns_of_decreasing_span_come_out_increasing) {
  parameter_record p;
  p.gp_motif_count = max_seed_patterns;
  for (int i = 0; i < max_seed_patterns; ++i) {
    p.gp_motif[i].assign(static_cast<std::size_t>(32 - i), '-');
    p.gp_motif[i][0] = '#';
  }
  normalise_patterns(p);
  for (int i = 0; i < max_seed_patterns; ++i) EXPECT_EQ(p.gp_motif_span[i], i + 1) << i;
  EXPECT_EQ(p.gp_motif_min_span, 1);
  EXPECT_EQ(p.gp_motif_max_span, 32);
}

// Care positions are the '#' and '@' ones: the jokers at offsets 3 and 6 are missing from the
// list. Eight '#' and two '@' give 8 * 2 + 2 * 1 = 18 bits.
TEST(seed_pattern, compile_seed_lists_the_care_positions) {
  const compiled_seed s = compile_seed("###-#@-##@##", seed_code_mask(false));
  EXPECT_EQ(s.span, 12);
  EXPECT_EQ(s.weight, 18);
  ASSERT_EQ(s.care_count, 10);
  const int offsets[] = {0, 1, 2, 4, 5, 7, 8, 9, 10, 11};
  const int bits[] = {2, 2, 2, 2, 1, 2, 2, 1, 2, 2};
  for (int c = 0; c < 10; ++c) {
    EXPECT_EQ(s.care_offset[c], offsets[c]) << c;
    EXPECT_EQ(s.care_bits[c], bits[c]) << c;
  }
}

struct key_case {
  const char* name;
  const char* pattern;
  const char* window;
  // Zero is a real key, as a window of A's or a pattern of weight 0 gives it, so the absence of a
  // key needs a negative value.
  int key;  // -1: no key
  bool lowercase_masked;
};

void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

// The letters A, C, G, T count 0, 1, 2, 3, and '@' keeps only the low bit, which A shares with G
// and C with T. For "#@" on "GT" that gives 2 * 2 + 1 = 5, and "GC" gives the same. Each window is
// as long as its pattern, since a key reads all of it.
const key_case key_cases[] = {
    {"transition_GT", "#@", "GT", 5, false},
    {"transition_GC_same_as_GT", "#@", "GC", 5, false},
    {"transition_GA", "#@", "GA", 4, false},
    {"N_at_a_care_position", "#@", "NT", -1, false},
    {"N_under_a_joker", "##-#", "ACNG", -1, false},
    {"ambiguity_code_under_a_joker", "#-#", "AWC", -1, false},
    {"first_position_most_significant", "###", "TCA", 3 * 16 + 1 * 4 + 0, false},
    {"R_reads_as_A_and_Y_as_C", "##", "RY", 1, false},
    {"U_reads_as_T", "##", "UA", 12, false},
    {"purine_at_a_transition_position", "@#", "AG", 2, false},
    {"other_purine_same_key", "@#", "GG", 2, false},
    {"pyrimidine_at_a_transition_position", "@#", "TG", 6, false},
    {"difference_at_a_match_position", "#@", "AT", 1, false},
    {"weight_zero_pattern", "--", "AC", 0, false},
    {"lower_case_without_l", "##", "ac", 1, false},
    {"lower_case_with_l", "##", "aC", -1, true},
    {"lower_case_under_a_joker_with_l", "#-#", "AcG", -1, true},
    {"upper_case_with_l", "#-#", "ACG", 2, true},
    {"thirty_bits", "###############", "TTTTTTTTTTTTTTT", (1 << 30) - 1, false},
};

class seed_key_test : public ::testing::TestWithParam<key_case> {};

TEST_P(seed_key_test, key_of_one_window) {
  const key_case& c = GetParam();
  const std::vector<std::uint8_t> codes = codes_of(c.window);
  EXPECT_EQ(seed_key(codes.data(), 0, compile_seed(c.pattern, seed_code_mask(c.lowercase_masked))), c.key);
}

INSTANTIATE_TEST_SUITE_P(seed_pattern, seed_key_test, ::testing::ValuesIn(key_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The key read straight off the pattern text, one character at a time; with -l a lower-case
// code (16 and above) is masked too.
int plain_key(const std::string& pattern, const std::vector<std::uint8_t>& seq, int start, bool lowercase) {
  // Masking is checked over the whole window before any key is built, because a masked code under
  // a joker also rejects the window although it would add no bits.
  for (std::size_t j = 0; j < pattern.size(); ++j) {
    const std::uint8_t code = seq[start + j];
    if (gv_masked[code] || (lowercase && code >= 16)) return -1;
  }
  long long key = 0;
  for (std::size_t j = 0; j < pattern.size(); ++j) {
    const int bits = gv_code2bits[seq[start + j]];
    if (pattern[j] == '#') key = key * 4 + bits;
    // The remainder drops the bit that tells A from G and C from T, so a transition at this
    // position leaves the key unchanged.
    if (pattern[j] == '@') key = key * 2 + bits % 2;
  }
  return static_cast<int>(key);
}

// `n` codes of letters drawn from `letters` (repeats weigh a letter more).
std::vector<std::uint8_t> random_codes(std::mt19937& rng, std::string_view letters, std::size_t n) {
  std::vector<std::uint8_t> seq(n);
  for (auto& c : seq) c = static_cast<std::uint8_t>(letter_code[static_cast<unsigned char>(letters[rng() % letters.size()])]);
  return seq;
}

TEST(seed_key_random, matches_a_plain_reading_of_the_pattern) {
  std::mt19937 rng(11);
  const std::vector<std::uint8_t> seq = random_codes(rng, "ACGTACGTACGTacgtRYUuNnKw", 4000);
  for (int round = 0; round < 40; ++round) {
    std::string pattern;
    int weight = 0;
    const int span = 1 + static_cast<int>(rng() % 20);
    for (int j = 0; j < span; ++j) {
      const char c = "##@-_x"[rng() % 6];
      const int bits = c == '#' ? 2 : c == '@' ? 1 : 0;
      // Stopping here keeps the key within the permitted weight, which 20 positions of '#' would
      // exceed. The first character always fits, so the pattern is never empty.
      if (weight + bits > max_seed_bitweight) break;
      weight += bits;
      pattern += c;
    }
    SCOPED_TRACE(pattern);
    for (const bool masked_lower : {false, true}) {
      const compiled_seed seed = compile_seed(pattern, seed_code_mask(masked_lower));
      // Starts stop at the last full window, since plain_key reads pattern.size() codes with no
      // bound check of its own.
      for (int s = 0; s + seed.span <= static_cast<int>(seq.size()); ++s)
        ASSERT_EQ(seed_key(seq.data(), s, seed), plain_key(pattern, seq, s, masked_lower)) << "start " << s;
    }
  }
}

// The rolling keys of several patterns at once against seed_key, window by window to the
// end of the sequence: spans up to the 32 letters of the word, '#' runs and '@' next to each
// other, masked codes (and lower case with -l) anywhere, starts other than 0, and the last
// windows, where the shorter patterns still have keys and the longer do not; the keys taken
// field by field and extracted in one instruction.
TEST(rolling_keys, same_keys_as_seed_key) {
  std::mt19937 rng(12);
  const std::vector<std::uint8_t> seq = random_codes(rng, "ACGTACGTACGTACGTacgtRYNnKw", 3000);
  for (int round = 0; round < 60; ++round) {
    // The mask is chosen per round, not per pattern, because rolling_keys::usable refuses seeds
    // that mask differently.
    const bool masked_lower = round % 2 == 1;
    std::vector<compiled_seed> seeds;
    std::string traced;
    const int patterns = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < patterns; ++k) {
      std::string pattern = "#";
      int weight = 2;
      const int span = 1 + static_cast<int>(rng() % 32);
      while (static_cast<int>(pattern.size()) < span) {
        const char c = "###@@-"[rng() % 6];
        const int bits = c == '#' ? 2 : c == '@' ? 1 : 0;
        if (weight + bits > max_seed_bitweight) break;
        weight += bits;
        pattern += c;
      }
      traced += pattern + " ";
      seeds.push_back(compile_seed(pattern, seed_code_mask(masked_lower)));
    }
    SCOPED_TRACE(traced);
    ASSERT_TRUE(rolling_keys::usable(seeds));
    // At most 500 + 2499 = 2999, so size stays below the 3000 codes held, and real letters follow
    // the end given to the rolling keys.
    const int size = 500 + static_cast<int>(rng() % 2500);
    const int start = static_cast<int>(rng() % 40);
    // Both ways of taking a key from the word; the extraction only where the processor has it.
    for (const bool extracted : {false, true}) {
      if (extracted && !bmi2_available()) continue;
      // Built afresh for each way of extraction, since next moves on by one start per call and has
      // to begin again at start.
      rolling_keys rolling(seq.data(), size, seeds, start);
      // Room for the largest number of patterns drawn above, 1 + 3; next writes one key per seed.
      int got[4];
      for (int s = start; s < size; ++s) {
        rolling.next(got, extracted);
        for (int k = 0; k < patterns; ++k) {
          const compiled_seed& seed = seeds[static_cast<std::size_t>(k)];
          // A window that passes size must give -1 for its own pattern even though seq goes on,
          // while shorter patterns at the same start may still have keys.
          const int expected = s + seed.span <= size ? seed_key(seq.data(), s, seed) : -1;
          ASSERT_EQ(got[k], expected) << "pattern " << k << " start " << s << (extracted ? " extracted" : "");
        }
      }
    }
  }
  // Longer than the word, or masking differently: left to seed_key.
  const std::vector<compiled_seed> too_long = {compile_seed(std::string(33, '#').substr(0, 15) + std::string(18, '-'),
                                                            seed_code_mask(false))};
  EXPECT_FALSE(rolling_keys::usable(too_long));
  const std::vector<compiled_seed> mixed = {compile_seed("##-#", seed_code_mask(false)),
                                            compile_seed("##-#", seed_code_mask(true))};
  EXPECT_FALSE(rolling_keys::usable(mixed));
}

// The table holds 2 * delta + 1 shifts, nearest first and the negative one before the positive:
// delta 2 gives 0, -1, 1, -2, 2.
TEST(deltashift, tables_for_delta_0_and_2) {
  const std::pair<int, std::vector<int>> cases[] = {{0, {0}}, {2, {0, -1, 1, -2, 2}}, {3, {0, -1, 1, -2, 2, -3, 3}}};
  for (const auto& [delta, table] : cases) {
    SCOPED_TRACE(delta);
    std::vector<int> shifts;
    EXPECT_EQ(initialise_deltashift(delta, shifts), 0);
    EXPECT_EQ(shifts, table);
  }
}

// A table that is already filled is left alone: the second call, with delta 4, still returns 0 but
// keeps the three shifts of delta 1. A caller wanting another delta has to start from an empty
// vector.
TEST(deltashift, built_once) {
  std::vector<int> shifts;
  initialise_deltashift(1, shifts);
  EXPECT_EQ(initialise_deltashift(4, shifts), 0);
  EXPECT_EQ(shifts, (std::vector<int>{0, -1, 1}));
}

}  // namespace
}  // namespace vesk

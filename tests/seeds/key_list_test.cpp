#include "seeds/key_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/feature.h"
#include "core/params.h"
#include "core/nucleotide.h"
#include "seeds/seed_pattern.h"
#include "support/codes.h"

namespace vesk {
namespace {

using vesk_test::codes_of;

// Seed patterns normalised as the command line leaves them and compiled as a run compiles
// them (with -l or not), with the -t coefficient of the index.
struct seed_setup {
  std::vector<compiled_seed> seeds;
  double trim;

  seed_setup(const std::vector<std::string>& patterns, double trim_coefficient, bool lowercase = false)
      : trim(trim_coefficient) {
    parameter_record p;
    p.gp_motif_count = static_cast<int>(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) p.gp_motif[i] = patterns[i];
    normalise_patterns(p);
    for (int i = 0; i < p.gp_motif_count; ++i) seeds.push_back(compile_seed(p.gp_motif[i], seed_code_mask(lowercase)));
  }
  const compiled_seed& seed(int i) const { return seeds[static_cast<std::size_t>(i)]; }
  key_list index(const std::vector<std::uint8_t>& chunk, int length, int pattern, feature& f,
                 key_layout layout = key_layout::automatic) const {
    return CreateKeyList(chunk.data(), length, seed(pattern), trim, f, layout);
  }
};

std::vector<int> positions_of(const key_list& kl, int key) {
  const key_run r = kl.run(key);
  return std::vector<int>(r.begin, r.end);
}

long long stored(const key_list& kl) { return kl.stored(); }

// What holds for any index: the layout, ascending runs, and every stored end is the end of a
// window that has that key.
void expect_well_formed(const key_list& kl, const std::vector<std::uint8_t>& chunk, const compiled_seed& seed) {
  // The keys that have a start: every key, or the stored ones; the start of entry i.
  std::vector<int> listed;
  std::vector<int> starts;
  if (kl.sparse) {
    ASSERT_EQ(kl.first.size(), kl.keys.size() + 1);
    for (std::size_t i = 0; i < kl.keys.size(); ++i) {
      if (i > 0) {
        ASSERT_LT(kl.keys[i - 1], kl.keys[i]);
      }
      ASSERT_LT(kl.first[i], kl.first[i + 1]) << "a stored key without a position";
      ASSERT_EQ(kl.find(kl.keys[i]), static_cast<int>(i));
    }
    listed = kl.keys;
    starts = kl.first;
  } else {
    ASSERT_EQ(kl.offset.size(), (std::size_t{1} << seed.weight) + 1);
    ASSERT_EQ(kl.block_first.size(), ((kl.offset.size() - 1) >> kl.block_shift) + 1);
    for (std::size_t k = 0; k < kl.offset.size(); ++k) starts.push_back(kl.start(static_cast<int>(k)));
    for (std::size_t k = 0; k + 1 < kl.offset.size(); ++k) listed.push_back(static_cast<int>(k));
  }
  ASSERT_EQ(starts.front(), 0);
  ASSERT_EQ(static_cast<std::size_t>(starts.back()) + 1, kl.listcompress.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const int k = listed[i];
    ASSERT_LE(starts[i], starts[i + 1]) << "key " << k;
    for (int p = starts[i]; p < starts[i + 1]; ++p) {
      const int end = kl.listcompress[static_cast<std::size_t>(p)];
      ASSERT_GE(end, seed.span);
      ASSERT_LE(end, static_cast<int>(chunk.size()));
      if (p > starts[i]) {
        ASSERT_LT(kl.listcompress[static_cast<std::size_t>(p - 1)], end);
      }
      ASSERT_EQ(seed_key(chunk.data(), end - seed.span, seed), k) << "end " << end;
    }
  }
}

// The index built the plain way: every window's key through seed_key, a key of one or two
// letters recognised by decoding it position by position, the histogram bins found by
// counting up, then the runs written key by key.
struct plain_index {
  std::vector<int> first;
  std::vector<int> listcompress;
  long long removed = 0;
};

bool low_complexity(std::uint32_t key, const compiled_seed& seed) {
  if (seed.weight <= 11) return false;
  for (int a = 0; a < 4; ++a)
    for (int b = a; b < 4; ++b) {
      if (a != b && seed.weight <= 15) continue;
      bool fits = true;
      int shift = 0;
      for (int c = seed.care_count - 1; c >= 0 && fits; --c) {
        const std::uint32_t mask = seed.care_bits[c] == 2 ? 3u : 1u;
        const std::uint32_t v = (key >> shift) & mask;
        fits = v == (static_cast<std::uint32_t>(a) & mask) || v == (static_cast<std::uint32_t>(b) & mask);
        shift += seed.care_bits[c];
      }
      if (fits) return true;
    }
  return false;
}

plain_index build_plainly(const std::vector<std::uint8_t>& chunk, const compiled_seed& seed, double trim) {
  const long long n = 1LL << seed.weight;
  std::map<int, std::vector<int>> runs;
  for (int s = 0; s + seed.span <= static_cast<int>(chunk.size()); ++s) {
    const int key = seed_key(chunk.data(), s, seed);
    if (key < 0 || low_complexity(static_cast<std::uint32_t>(key), seed)) continue;
    runs[key].push_back(s + seed.span);
  }
  std::vector<long long> bins(32, 0);
  for (long long k = 0; k < n; ++k) {
    auto it = runs.find(static_cast<int>(k));
    const long long c = it == runs.end() ? 0 : static_cast<long long>(it->second.size());
    int b = 0;
    while (c > (2LL << b) - 1) ++b;
    ++bins[static_cast<std::size_t>(b)];
  }
  const double threshold = static_cast<double>(n) - (trim + 1e-32) * std::sqrt(static_cast<double>(n));
  int l = -1;
  long long sum = 0;
  for (int b = 0; b < 32 && l < 0; ++b) {
    sum += bins[static_cast<std::size_t>(b)];
    if (static_cast<double>(sum) > threshold) l = b;
  }
  sum = 0;
  for (int b = 0; b < 32 && l < 0; ++b) {
    sum += bins[static_cast<std::size_t>(b)];
    if (sum == n) l = b;
  }
  plain_index p;
  for (long long k = 0; k < n; ++k) {
    p.first.push_back(static_cast<int>(p.listcompress.size()));
    auto it = runs.find(static_cast<int>(k));
    if (it == runs.end()) continue;
    if (static_cast<long long>(it->second.size()) > (2LL << l) - 1) {
      ++p.removed;
      continue;
    }
    p.listcompress.insert(p.listcompress.end(), it->second.begin(), it->second.end());
  }
  p.first.push_back(static_cast<int>(p.listcompress.size()));
  return p;
}

// Every key's run as the plain index has it, whichever the layout.
void expect_plain_result(const key_list& kl, const plain_index& want) {
  ASSERT_EQ(kl.stored() + 1, static_cast<long long>(kl.listcompress.size()));
  ASSERT_EQ(kl.stored(), static_cast<long long>(want.listcompress.size()));
  for (std::size_t k = 0; k + 1 < want.first.size(); ++k) {
    const key_run r = kl.run(static_cast<int>(k));
    ASSERT_EQ(r.end - r.begin, want.first[k + 1] - want.first[k]) << "key " << k;
    ASSERT_TRUE(std::equal(r.begin, r.end, want.listcompress.begin() + want.first[k])) << "key " << k;
  }
}

TEST(key_list, one_key_at_ends_12_40_41) {
  std::string letters;
  for (int i = 0; i < 45; ++i) letters += "CGT"[i % 3];
  letters.replace(9, 3, "AAA");
  letters.replace(37, 4, "AAAA");
  const std::vector<std::uint8_t> chunk = codes_of(letters);
  seed_setup seeds({"###"}, 0.001);
  feature f;
  const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f);
  EXPECT_EQ(positions_of(kl, 0), (std::vector<int>{12, 40, 41}));
  expect_well_formed(kl, chunk, seeds.seed(0));
  expect_plain_result(kl, build_plainly(chunk, seeds.seed(0), 0.001));
  EXPECT_EQ(f.keys_removed, 0);
}

struct exclusion_case {
  const char* name;
  const char* pattern;
  bool homopolymers_indexed;
  bool two_letter_words_indexed;
};

void PrintTo(const exclusion_case& c, std::ostream* os) { *os << c.name; }

const exclusion_case exclusion_cases[] = {
    {"weight_10_excludes_nothing", "#####", true, true},
    {"weight_11_excludes_nothing", "#####@", true, true},
    {"weight_12_excludes_homopolymers", "######", false, true},
    {"weight_13_excludes_homopolymers", "######@", false, true},
    {"weight_14_excludes_homopolymers", "#######", false, true},
    {"weight_15_excludes_homopolymers", "#######@", false, true},
    {"weight_16_excludes_two_letter_words", "########", false, false},
    {"weight_18_default_first", "###-#@-##@##", false, false},
    {"weight_18_default_second", "###--#-#--#-###", false, false},
};

class exclusion_test : public ::testing::TestWithParam<exclusion_case> {};

TEST_P(exclusion_test, low_complexity_keys_by_weight) {
  const exclusion_case& c = GetParam();
  seed_setup seeds({c.pattern}, 0.001);
  // The direct layout marks the excluded keys in its table; the sparse one recognises them
  // from the key alone.
  for (key_layout layout : {key_layout::direct, key_layout::sparse}) {
    SCOPED_TRACE(layout == key_layout::direct ? "direct" : "sparse");
    auto indexed_windows = [&seeds, layout](std::string_view unit) {
      std::string letters;
      while (letters.size() < 60) letters += unit;
      const std::vector<std::uint8_t> chunk = codes_of(letters);
      feature f;
      const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f, layout);
      expect_well_formed(kl, chunk, seeds.seed(0));
      return stored(kl);
    };
    const long long windows = 60 - seeds.seed(0).span + 1;
    for (std::string_view unit : {"A", "C", "G", "T"})
      EXPECT_EQ(indexed_windows(unit), c.homopolymers_indexed ? windows : 0) << unit;
    for (std::string_view unit : {"AT", "AG", "CGGC", "TTGT"})
      EXPECT_EQ(indexed_windows(unit), c.two_letter_words_indexed ? windows : 0) << unit;
    EXPECT_EQ(indexed_windows("ACG"), windows);
  }
}

INSTANTIATE_TEST_SUITE_P(key_list, exclusion_test, ::testing::ValuesIn(exclusion_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A '@' cannot tell A from G: a window whose '@' letters are G, T while its '#' letters are
// A, C has the key of a word over A and C.
TEST(key_list, transition_positions_widen_the_two_letter_words) {
  seed_setup seeds({"#######@@"}, 0.001);
  const std::vector<std::uint8_t> chunk = codes_of("ACACAACGT");
  feature f;
  const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f);
  EXPECT_EQ(stored(kl), 0);
  expect_plain_result(kl, build_plainly(chunk, seeds.seed(0), 0.001));
}

TEST(key_list, a_and_t_only_chunk_gives_an_empty_index_with_the_default_seeds) {
  std::mt19937 rng(5);
  std::string letters;
  for (int i = 0; i < 5000; ++i) letters += "AT"[rng() % 2];
  const std::vector<std::uint8_t> chunk = codes_of(letters);
  seed_setup seeds({"###-#@-##@##", "###--#-#--#-###"}, 0.001);
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    feature f;
    const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), p, f);
    EXPECT_EQ(kl.stored(), 0);
    EXPECT_EQ(kl.listcompress.size(), 1u);
    expect_plain_result(kl, build_plainly(chunk, seeds.seed(p), 0.001));
    EXPECT_EQ(f.keys_removed, 0);
  }
}

struct mask_case {
  const char* name;
  bool lowercase;
  std::vector<int> key_ac;  // ends of the windows AC and ac (key 1)
  long long stored;
};

TEST(key_list, masked_windows_are_not_indexed) {
  // Windows of "##": AC CN NG GT Ta ac cg
  const std::vector<std::uint8_t> chunk = codes_of("ACNGTacg");
  const mask_case cases[] = {{"upper_and_lower_case", false, {2, 7}, 5}, {"lower_case_masked", true, {2}, 2}};
  for (const mask_case& c : cases) {
    SCOPED_TRACE(c.name);
    seed_setup seeds({"##"}, 0.001, c.lowercase);
    feature f;
    const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f);
    EXPECT_EQ(positions_of(kl, 1), c.key_ac);
    EXPECT_EQ(stored(kl), c.stored);
    expect_well_formed(kl, chunk, seeds.seed(0));
    expect_plain_result(kl, build_plainly(chunk, seeds.seed(0), 0.001));
  }
}

TEST(key_list, chunk_shorter_than_the_span_has_no_position) {
  seed_setup seeds({"###-#@-##@##"}, 0.001);
  for (std::string_view letters : {"", "A", "ACGTACGTACG"}) {
    SCOPED_TRACE(letters);
    const std::vector<std::uint8_t> chunk = codes_of(letters);
    feature f;
    const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f);
    EXPECT_EQ(kl.stored(), 0);
    EXPECT_EQ(kl.listcompress.size(), 1u);
    expect_well_formed(kl, chunk, seeds.seed(0));
  }
  const std::vector<std::uint8_t> one_window = codes_of("ACGTACGTACGT");
  feature f;
  const key_list kl = seeds.index(one_window, 12, 0, f);
  EXPECT_EQ(stored(kl), 1);
  EXPECT_EQ(kl.listcompress[0], 12);
}

// Weight 18 (n = 2^18, sqrt(n) = 512) over 8000 letters seen 4 times and 1000 letters seen
// 16 times: about 8000 keys in bin 2 and 1000 in bin 4.
std::vector<std::uint8_t> repeated_units() {
  std::mt19937 rng(3);
  auto unit = [&](int length) {
    std::string u;
    for (int i = 0; i < length; ++i) u += "ACGT"[rng() % 4];
    return u;
  };
  const std::string a = unit(8000);
  const std::string b = unit(1000);
  std::string letters;
  for (int i = 0; i < 4; ++i) letters += a;
  for (int i = 0; i < 16; ++i) letters += b;
  return codes_of(letters);
}

struct trim_case {
  const char* name;
  double trim;
  long long largest_count_kept;  // -1: nothing trimmed
};

void PrintTo(const trim_case& c, std::ostream* os) { *os << c.name; }

const trim_case trim_cases[] = {
    {"t_0_trims_nothing", 0.0, -1},
    {"default_t_trims_nothing_at_weight_18", 0.001, -1},
    // T = 262144 - 10 x 512 = 257024 is passed in bin 2: the keys seen 16 times go.
    {"t_10_trims_the_bins_above_the_threshold", 10.0, 7},
    // T < 0: l = 0, every key seen twice or more goes.
    {"negative_threshold_keeps_single_keys_only", 1e6, 1},
};

class trim_test : public ::testing::TestWithParam<trim_case> {};

TEST_P(trim_test, weight_18) {
  const trim_case& c = GetParam();
  const std::vector<std::uint8_t> chunk = repeated_units();
  seed_setup seeds({"###-#@-##@##"}, c.trim);
  // The sparse layout has to count the 2^18 - 9000 keys that never occur into bin 0 without
  // listing them.
  for (key_layout layout : {key_layout::direct, key_layout::sparse}) {
  SCOPED_TRACE(layout == key_layout::sparse ? "sparse" : "direct");
  feature f;
  f.keys_removed = 100;  // the count is added to what the worker already has
  const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f, layout);
  EXPECT_EQ(kl.sparse, layout == key_layout::sparse);
  expect_well_formed(kl, chunk, seeds.seed(0));
  const plain_index want = build_plainly(chunk, seeds.seed(0), c.trim);
  expect_plain_result(kl, want);
  EXPECT_EQ(f.keys_removed, 100 + want.removed);

  seed_setup untrimmed({"###-#@-##@##"}, 0.0);
  feature g;
  const key_list all = untrimmed.index(chunk, static_cast<int>(chunk.size()), 0, g);
  EXPECT_EQ(g.keys_removed, 0);
  long long removed = 0;
  for (int k = 0; k < (1 << 18); ++k) {
    const key_run in_all = all.run(k), in_kl = kl.run(k);
    const long long count = in_all.end - in_all.begin;
    const bool kept = in_kl.end - in_kl.begin == count;
    EXPECT_EQ(kept, c.largest_count_kept < 0 || count <= c.largest_count_kept) << "key " << k;
    if (!kept) ++removed;
  }
  EXPECT_EQ(f.keys_removed, 100 + removed);
  if (c.largest_count_kept > 0) {
    EXPECT_GT(removed, 500);
  }
  }
}

INSTANTIATE_TEST_SUITE_P(key_list, trim_test, ::testing::ValuesIn(trim_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Random chunks with masked letters, low-complexity stretches and repeats, against the plain
// index, for patterns light and heavy, several -t and with or without -l.
TEST(key_list_random, matches_the_plain_index) {
  const std::vector<std::string> patterns = {"###-#@-##@##", "###--#-#--#-###", "#@#-##", "######@",
                                             "########", "--", "@@@@@@@@@@@@@@@@", "#@-#@#@#@-#",
                                             "@@@@@@@@@@@@@###", "##@@-@#-@@#@@-@#"};
  const double trims[] = {0.001, 0.0, 3.0, 1e6};
  std::mt19937 rng(17);
  for (int round = 0; round < 6; ++round) {
    std::string letters;
    while (letters.size() < 20000) {
      const int kind = static_cast<int>(rng() % 10);
      const int length = 1 + static_cast<int>(rng() % 200);
      if (kind == 0) {
        letters += std::string(static_cast<std::size_t>(length), "ACGTN"[rng() % 5]);
      } else if (kind == 1) {
        // Words over two letters: pairs that a '@' tells apart (A, C) and pairs it does not (A, G).
        const char* pair = &"ATACAGCGCTGT"[2 * (rng() % 6)];
        for (int i = 0; i < length; ++i) letters += pair[rng() % 2];
      } else if (kind == 2 && letters.size() > 300) {
        letters += letters.substr(letters.size() - 300, static_cast<std::size_t>(length));
      } else {
        for (int i = 0; i < length; ++i) letters += "ACGTACGTACGTacgtRYNuWk"[rng() % 22];
      }
    }
    const std::vector<std::uint8_t> chunk = codes_of(letters);
    for (const std::string& pattern : patterns) {
      const double trim = trims[rng() % 4];
      const bool lower = rng() % 2;
      SCOPED_TRACE("round " + std::to_string(round) + " pattern " + pattern + " t " + std::to_string(trim) +
                   (lower ? " -l" : ""));
      seed_setup seeds({pattern}, trim, lower);
      const plain_index want = build_plainly(chunk, seeds.seed(0), trim);
      for (key_layout layout : {key_layout::direct, key_layout::sparse}) {
        SCOPED_TRACE(layout == key_layout::direct ? "direct" : "sparse");
        feature f;
        const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f, layout);
        expect_plain_result(kl, want);
        EXPECT_EQ(f.keys_removed, want.removed);
      }
    }
  }
}


// The direct layout keeps 16-bit starts within blocks of keys: where a block holds more than
// 2^16 positions the blocks narrow, down to one key each when a single key has that many, and
// every run stays the plain index's.
TEST(key_list, crowded_key_blocks_narrow_and_keep_every_run) {
  std::mt19937 rng(5);
  std::string random_letters(100000, 'A');
  for (char& c : random_letters) c = "ACGT"[rng() % 4];
  std::string repeat;
  while (repeat.size() < 400000) repeat += "ACGT";
  struct crowded_case {
    const char* name;
    std::string letters;
    int widest_shift;  // the blocks can be no wider than this
  };
  // 2^8 keys: all in one block at the widest shift, 100 000 positions.
  // Four keys of 100 000 positions each, one of them even, whose odd neighbour's start lies
  // 100 000 past its block's.
  for (const crowded_case& c : {crowded_case{"random", random_letters, 7}, crowded_case{"ACGT repeats", repeat, 0}}) {
    SCOPED_TRACE(c.name);
    const seed_setup seeds({"####"}, 0.0);
    const std::vector<std::uint8_t> chunk = codes_of(c.letters);
    const plain_index want = build_plainly(chunk, seeds.seed(0), 0.0);
    feature f;
    const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f, key_layout::direct);
    EXPECT_LE(kl.block_shift, c.widest_shift);
    expect_plain_result(kl, want);
    expect_well_formed(kl, chunk, seeds.seed(0));
  }
}

// Patterns up to 30 bits: the direct layout would hold 2^30 + 1 offsets (4 GB) for any chunk.
// The sparse one stays near the chunk's size, and it stores what the plain index stores: the
// histogram of the trim counts all 2^30 keys, the ones never seen in bin 0.
struct heavy_plain {
  std::map<int, std::vector<int>> runs;
  long long removed = 0;
};

heavy_plain build_heavy_plainly(const std::vector<std::uint8_t>& chunk, const compiled_seed& seed, double trim) {
  const long long n = 1LL << seed.weight;
  std::map<int, std::vector<int>> seen;
  for (int s = 0; s + seed.span <= static_cast<int>(chunk.size()); ++s) {
    const int key = seed_key(chunk.data(), s, seed);
    if (key < 0 || low_complexity(static_cast<std::uint32_t>(key), seed)) continue;
    seen[key].push_back(s + seed.span);
  }
  std::vector<long long> bins(32, 0);
  bins[0] = n - static_cast<long long>(seen.size());  // every key never seen has count 0
  for (const auto& [key, ends] : seen) {
    int b = 0;
    while (static_cast<long long>(ends.size()) > (2LL << b) - 1) ++b;
    ++bins[static_cast<std::size_t>(b)];
  }
  const double threshold = static_cast<double>(n) - (trim + 1e-32) * std::sqrt(static_cast<double>(n));
  int l = -1;
  long long sum = 0;
  for (int b = 0; b < 32 && l < 0; ++b) {
    sum += bins[static_cast<std::size_t>(b)];
    if (static_cast<double>(sum) > threshold) l = b;
  }
  sum = 0;
  for (int b = 0; b < 32 && l < 0; ++b) {
    sum += bins[static_cast<std::size_t>(b)];
    if (sum == n) l = b;
  }
  heavy_plain p;
  for (auto& [key, ends] : seen) {
    if (static_cast<long long>(ends.size()) > (2LL << l) - 1)
      ++p.removed;
    else
      p.runs[key] = ends;
  }
  return p;
}

std::size_t index_bytes(const key_list& kl) { return kl.capacity_bytes(); }

// A list built into one that held another chunk's (sparse or direct, larger or smaller) is
// the list built afresh: nothing of the earlier one shows through.
TEST(key_list, built_into_a_used_list_as_afresh) {
  const seed_setup s({"###-#@-##@##"}, 0.0);
  std::mt19937 rng(77);
  key_list used;
  for (int round = 0; round < 30; ++round) {
    const int length = round % 5 == 0 ? 90000 : 20 + static_cast<int>(rng() % 3000);
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(length));
    for (auto& c : chunk) c = static_cast<std::uint8_t>(rng() % 4);
    feature fresh_counts, reused_counts;
    const key_list fresh = s.index(chunk, length, 0, fresh_counts);
    CreateKeyList(chunk.data(), length, s.seed(0), s.trim, reused_counts, used);
    SCOPED_TRACE(length);
    ASSERT_EQ(used.sparse, fresh.sparse);
    EXPECT_EQ(used.first, fresh.first);
    EXPECT_EQ(used.offset, fresh.offset);
    EXPECT_EQ(used.block_first, fresh.block_first);
    EXPECT_EQ(used.block_shift, fresh.block_shift);
    EXPECT_EQ(used.listcompress, fresh.listcompress);
    EXPECT_EQ(used.keys, fresh.keys);
    EXPECT_EQ(used.slots, fresh.slots);
    EXPECT_EQ(used.slot_shift, fresh.slot_shift);
    EXPECT_EQ(reused_counts.keys_removed, fresh_counts.keys_removed);
  }
}

TEST(key_list, heavy_patterns_stay_near_the_chunk_and_store_what_the_plain_index_stores) {
  // A 10 kb chunk made of a few units repeated, so that some keys are seen many times, and
  // low-complexity stretches.
  std::mt19937 rng(29);
  const std::string unit = vesk_test::random_acgt(rng, 700);
  std::string letters;
  while (letters.size() < 10000) {
    switch (rng() % 4) {
      case 0: letters += unit.substr(rng() % 300, 200 + rng() % 200); break;
      case 1: for (int i = 0; i < 80; ++i) letters += "AC"[rng() % 2]; break;
      default: letters += vesk_test::random_acgt(rng, 300); break;
    }
  }
  const std::vector<std::uint8_t> chunk = codes_of(letters);
  const char* patterns[] = {"###############", "##@##@##@##@##@##@", "#@#@#@-#@#@#@#@#@-#@#@", "##-##-##-##-##-##-##-#",
                            "#############"};
  const double trims[] = {0.001, 0.0, 1e-3 / 32, 1e6};
  bool trimmed_somewhere = false;
  for (const char* pattern : patterns)
    for (double trim : trims) {
      SCOPED_TRACE(std::string(pattern) + " t " + std::to_string(trim));
      seed_setup seeds({pattern}, trim);
      ASSERT_GE(seeds.seed(0).weight, 26);
      ASSERT_LE(seeds.seed(0).weight, max_seed_bitweight);
      feature f;
      const key_list kl = seeds.index(chunk, static_cast<int>(chunk.size()), 0, f);
      ASSERT_TRUE(kl.sparse);
      expect_well_formed(kl, chunk, seeds.seed(0));
      // Four ints per window at most for the offsets, positions, keys and the half-full hash.
      EXPECT_LE(index_bytes(kl), 24 * chunk.size());

      const heavy_plain want = build_heavy_plainly(chunk, seeds.seed(0), trim);
      EXPECT_EQ(f.keys_removed, want.removed);
      trimmed_somewhere = trimmed_somewhere || want.removed > 0;
      ASSERT_EQ(kl.keys.size(), want.runs.size());
      for (const auto& [key, ends] : want.runs) EXPECT_EQ(positions_of(kl, key), ends) << "key " << key;
      // Keys of windows that were trimmed or excluded, and keys never seen, have no run.
      for (int s = 0; s + seeds.seed(0).span <= static_cast<int>(chunk.size()); s += 7) {
        const int key = seed_key(chunk.data(), s, seeds.seed(0));
        if (key >= 0 && !want.runs.count(key)) {
          EXPECT_TRUE(positions_of(kl, key).empty()) << "key " << key;
        }
      }
      for (int i = 0; i < 200; ++i) {
        const int key = static_cast<int>(rng() & ((1u << seeds.seed(0).weight) - 1));
        if (!want.runs.count(key)) {
          EXPECT_TRUE(positions_of(kl, key).empty()) << "key " << key;
        }
      }
    }
  EXPECT_TRUE(trimmed_somewhere);
}

// The windows of a scanned sequence of several chunks: every window inside a chunk, at its
// start in the whole code array, none across two chunks, none holding a masked code; both
// layouts the same.
TEST(sequence_windows, every_window_inside_a_chunk_by_key_in_both_layouts) {
  std::mt19937 rng(41);
  std::string letters;
  std::vector<int> sizes, starts;
  for (int size : {5, 40, 1, 300, 12, 2500, 77}) {
    starts.push_back(static_cast<int>(letters.size()));
    sizes.push_back(size);
    for (int i = 0; i < size; ++i) letters += "ACGTACGTACGTNacgt"[rng() % 17];
  }
  const std::vector<std::uint8_t> codes = codes_of(letters);
  const sequence_view sequence{codes.data(), static_cast<int>(codes.size()), static_cast<int>(sizes.size()),
                               sizes.data(), starts.data(), nullptr};
  for (const char* pattern : {"####", "#@#-#", "###-#@-##@##", "##############"})
    for (bool lower : {false, true}) {
      SCOPED_TRACE(std::string(pattern) + (lower ? " -l" : ""));
      seed_setup seeds({pattern}, 0.0, lower);
      const compiled_seed& seed = seeds.seed(0);
      std::map<int, std::vector<int>> want;
      for (std::size_t j = 0; j < sizes.size(); ++j)
        for (int s = 0; s + seed.span <= sizes[j]; ++s) {
          const int key = seed_key(codes.data() + starts[j], s, seed);
          if (key >= 0) want[key].push_back(starts[j] + s);
        }
      for (key_layout layout : {key_layout::direct, key_layout::sparse}) {
        SCOPED_TRACE(layout == key_layout::direct ? "direct" : "sparse");
        if (layout == key_layout::direct && seed.weight > 20) continue;
        const key_list index = index_sequence_windows(sequence, seed, layout);
        long long total = 0;
        for (const auto& [key, run] : want) {
          EXPECT_EQ(positions_of(index, key), run) << "key " << key;
          total += static_cast<long long>(run.size());
        }
        EXPECT_EQ(index.stored(), total);
      }
    }
}

}  // namespace
}  // namespace vesk

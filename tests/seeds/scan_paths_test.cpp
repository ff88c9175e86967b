// The scan's shortcuts against the plain scan: sparse key lists, the hits listed through the
// index of the second sequence, the pre-test of the neighbour search and the hand-offs left
// out when they cannot close a chain, and the bridges settled by their upper bound, must give
// the same chains, alignments and counters as direct key lists with every window visited,
// every neighbour searched, every hand-off made and every bridge computed exactly. On seeded
// random sequences with planted similarities, and on the H. pylori slices.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/nucleotide.h"
#include "core/params.h"
#include "core/records.h"
#include "seeds/scan.h"
#include "seeds/search_settings.h"
#include "support/codes.h"
#include "support/scoring.h"

namespace vesk {
namespace {

using vesk_test::codes_of;
using vesk_test::random_acgt;

// Everything a scan leaves in its work record that a later stage or the report reads.
struct scan_outcome {
  std::vector<std::vector<int>> alignments;  // coordinates, score, chunks, then every tuple
  std::vector<long long> counters;
  int threshold = 0;
  std::vector<int> score_counts;

  bool operator==(const scan_outcome&) const = default;
};

scan_outcome outcome_of(const feature& f) {
  scan_outcome o;
  for (const MA* m = f.ma_first; m; m = m->next) {
    std::vector<int> a = {m->left1, m->left2, m->right1, m->right2, m->score, m->chunk, m->query_chunk, m->reverse};
    for (const tuple* t = m->tuples; t; t = t->next) a.insert(a.end(), {t->pos, t->diag, t->size});
    o.alignments.push_back(a);
  }
  o.counters = {f.keys_removed, f.single_hits,  f.single_hit_tests, f.single_hit_exts,
                f.chains_built, f.align_tested, f.align_detected,   f.chunk};
  o.threshold = f.threshold.load();
  o.score_counts = f.MAcount;
  return o;
}

// One way to run the scan.
struct scan_path {
  const char* name;
  key_layout layout;
  bool shortcuts;
  bool with_index;
  int enumerators = 0;  // threads that look up the hits of a long scan ahead of it
  int bands = 0;        // threads that do its neighbour search (-c 2)
  int slice_words = 0;  // hits listed at a time through the index, 0 for the default
  int round_words = 0;  // hits listed per reading of the keys, 0 for one slice
};

const scan_path paths[] = {
    {"plain_direct", key_layout::direct, false, false},
    {"plain_sparse", key_layout::sparse, false, false},
    {"shortcuts_direct", key_layout::direct, true, false},
    {"shortcuts_sparse_every_window", key_layout::sparse, true, false},
    {"shortcuts_sparse_listed", key_layout::sparse, true, true},
    // The layout the run takes: a chunk this short reads its lists by index only.
    {"automatic_listed", key_layout::automatic, true, true},
    // Slices of a few dozen hits: seams inside hand-off periods and inside runs of a key.
    {"listed_small_slices", key_layout::sparse, true, true, 0, 0, 40},
    // Rounds of four such slices, and of a run's thread count: seams between rounds too.
    {"listed_small_rounds", key_layout::sparse, true, true, 0, 0, 40, 160},
    {"listed_rounds_of_one_thread", key_layout::sparse, true, true, 0, 0, listed_slicing_for(1).words,
     listed_slicing_for(1).round_words},
    {"enumerated", key_layout::direct, true, false, 2, 0},
    // One band owns every diagonal: the neighbours of those at either end of the modulus are
    // its own across the fold.
    {"one_band", key_layout::direct, true, false, 1, 1},
    {"one_band_sparse", key_layout::sparse, true, false, 2, 1},
    {"two_bands", key_layout::direct, true, false, 1, 2},
    {"three_bands_sparse", key_layout::sparse, true, false, 1, 3},
    // Narrow bands: more hits near a band's edges, whose neighbours another band owns.
    {"eight_bands", key_layout::direct, true, false, 2, 8},
};

// A work record for one path, with the threads it asks for.
void prepare_feature(const scan_path& path, int threshold, feature& f) {
  initialise_aligment(4194304, f);
  CreateCountMA(f);
  f.threshold = threshold;
  f.dot_budget = 0;
  for (int i = 0; i < path.enumerators; ++i) f.enumerators.push_back(std::make_unique<task_thread>());
  f.enumerators_in_use = path.enumerators;
  for (int i = 0; i < path.bands; ++i) f.band_threads.push_back(std::make_unique<task_thread>());
  f.bands_in_use = path.bands;
}

void expect_same_outcome(const scan_outcome& got, const scan_outcome& expected) {
  EXPECT_EQ(got.counters, expected.counters);
  EXPECT_EQ(got.threshold, expected.threshold);
  EXPECT_EQ(got.score_counts, expected.score_counts);
  EXPECT_TRUE(got.alignments == expected.alignments);
}

struct search_case {
  const char* name;
  int hit_criterion;
  int max_output;  // -O: small values raise the threshold during the scan
  int threshold;
  std::vector<std::string> patterns;
  int rho;
  int delta = 6;  // the band half-width: diagonals a hit searches either side of its own
};

void PrintTo(const search_case& c, std::ostream* os) { *os << c.name; }

class scan_paths : public ::testing::TestWithParam<search_case> {
 protected:
  // Under AddressSanitizer (an unoptimised build) the light seeds' many hits on the real
  // sequences take minutes over every path: there they run on the random sequences only, and
  // the optimised build runs them everywhere.
  static bool too_slow_here(const search_case& c) {
#if defined(__SANITIZE_ADDRESS__)
    return std::string(c.name) == "light_seeds_far_reach";
#else
    (void)c;
    return false;
#endif
  }

  vesk_test::test_matrix matrix;

  search_settings settings_for(const search_case& c) const {
    search_settings s;
    s.scoring = {matrix.rows(), -16, -4, c.delta};
    s.max_abs_cost = matrix.max_abs_cost();
    s.xdrop = 25;
    s.rho = c.rho;
    s.rho_delta = c.rho + c.delta + 1;
    s.hit_criterion = c.hit_criterion;
    s.max_output = c.max_output;
    s.entropy_limit = 2.8;
    s.trim = 0.001;
    parameter_record p;
    p.gp_motif_count = static_cast<int>(c.patterns.size());
    for (std::size_t i = 0; i < c.patterns.size(); ++i) p.gp_motif[i] = c.patterns[i];
    normalise_patterns(p);
    for (int i = 0; i < p.gp_motif_count; ++i) s.seeds.push_back(compile_seed(p.gp_motif[i], seed_code_mask(false)));
    s.min_span = p.gp_motif_min_span;
    initialise_deltashift(c.delta, s.delta_shift);
    return s;
  }

  // Every path on the chunk and the second sequence; each must match the first.
  void expect_same_outcomes(const search_case& c, const std::vector<std::uint8_t>& chunk,
                            const sequence_view& second) {
    std::vector<scan_outcome> outcomes;
    for (const scan_path& path : paths) {
      SCOPED_TRACE(path.name);
      search_settings s = settings_for(c);
      s.key_lists = path.layout;
      s.scan_shortcuts = path.shortcuts;
      // The shortcut paths also settle bridges by their upper bound; the plain ones never do.
      if (path.shortcuts) s.bridge_bounds = make_bridge_bound_table(s.scoring);
      if (path.slice_words) s.listed_slices = {path.slice_words, path.round_words};
      const second_index index = index_second_sequence(s, second);
      feature f;
      prepare_feature(path, c.threshold, f);
      f.data = chunk.data();
      f.size = static_cast<int>(chunk.size());
      Assemble(s, chunk.data(), f.size, second, f, path.with_index ? &index : nullptr);
      outcomes.push_back(outcome_of(f));
      if (outcomes.size() > 1) expect_same_outcome(outcomes.back(), outcomes.front());
    }
    // The cases must make chains and alignments, or they would compare nothing.
    EXPECT_GT(outcomes.front().counters[4], 100) << "chains built";
    EXPECT_GT(outcomes.front().alignments.size(), 2u);
  }
};

// A first chunk and a second sequence of several chunks, some longer than the hand-off
// period, one longer than 2^16, some tiny, one without any hit: pieces of the chunk planted with substitutions and
// indels on both strands' worth of diagonals, repeats of the chunk's own units, and noise.
TEST_P(scan_paths, seeded_random_sequences) {
  const search_case& c = GetParam();
  std::mt19937 rng(77);
  const std::string chunk_letters = random_acgt(rng, 24000);
  auto mutated = [&rng](std::string s) {
    std::string out;
    for (char ch : s) {
      const unsigned r = rng() % 100;
      if (r < 10)
        out += "ACGT"[rng() % 4];
      else if (r < 11)
        continue;
      else if (r < 12)
        out += std::string(1, ch) + "ACGT"[rng() % 4];
      else
        out += ch;
    }
    return out;
  };
  std::string letters;
  std::vector<int> sizes, starts;
  auto add_chunk = [&](const std::string& s) {
    starts.push_back(static_cast<int>(letters.size()));
    sizes.push_back(static_cast<int>(s.size()));
    letters += s;
  };
  for (int j = 0; j < 7; ++j) {
    std::string s;
    const int pieces = j == 3 ? 0 : 1 + j % 4;
    for (int p = 0; p < pieces; ++p) {
      const int from = static_cast<int>(rng() % 20000);
      s += random_acgt(rng, 500 + static_cast<int>(rng() % 9000));
      s += mutated(chunk_letters.substr(static_cast<std::size_t>(from), 300 + rng() % 3000));
    }
    s += j == 3 ? "ACGTACGTACGT" : random_acgt(rng, 200);
    add_chunk(s);
  }
  add_chunk(random_acgt(rng, 40000) + mutated(chunk_letters.substr(100, 5000)));
  // A long chunk with pieces far apart: the bands' 16-bit ends must age, not wrap, as the scan
  // runs past 2^16 positions of a diagonal's last hit.
  {
    std::string s;
    for (int p = 0; p < 9; ++p) {
      s += random_acgt(rng, 15000);
      s += mutated(chunk_letters.substr(static_cast<std::size_t>(rng() % 20000), 1500));
    }
    add_chunk(s);
  }
  const std::vector<std::uint8_t> chunk = codes_of(chunk_letters);
  const std::vector<std::uint8_t> codes = codes_of(letters);
  const sequence_view second{codes.data(), static_cast<int>(codes.size()), static_cast<int>(sizes.size()),
                             sizes.data(), starts.data(), nullptr};
  expect_same_outcomes(c, chunk, second);
}

// Slices of two H. pylori strains: the first record of the three-record file (23 000 letters)
// against the 80 000-letter slice of the other strain, and against the three records.
TEST_P(scan_paths, pylori_slices) {
  const search_case& c = GetParam();
  if (too_slow_here(c)) GTEST_SKIP() << "light seeds on real sequences: optimised build only";
  auto read_fasta = [](const std::string& name, std::vector<int>& sizes, std::vector<int>& starts) {
    std::ifstream in(std::string(VESK_TEST_DATA) + "/" + name);
    std::ostringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    std::string letters;
    bool header = false;
    for (char ch : text) {
      if (ch == '>') {
        header = true;
        starts.push_back(static_cast<int>(letters.size()));
        sizes.push_back(0);
      } else if (ch == '\n') {
        header = false;
      } else if (!header) {
        letters += ch;
        ++sizes.back();
      }
    }
    return codes_of(letters);
  };
  std::vector<int> sizes1, starts1, sizes2, starts2, sizes3, starts3;
  const std::vector<std::uint8_t> records = read_fasta("pylori/g27_three_records.fasta", sizes1, starts1);
  const std::vector<std::uint8_t> other = read_fasta("pylori/sjm180_slice.fasta", sizes2, starts2);
  const std::vector<std::uint8_t> chunk(records.begin(), records.begin() + sizes1[0]);
  {
    SCOPED_TRACE("against the other strain");
    expect_same_outcomes(c, chunk, {other.data(), static_cast<int>(other.size()), 1, sizes2.data(), starts2.data(), nullptr});
  }
  {
    SCOPED_TRACE("against the three records");
    expect_same_outcomes(c, chunk, {records.data(), static_cast<int>(records.size()), 3, sizes1.data(), starts1.data(), nullptr});
  }
}

// A sequence against itself on both strands (the first 40 000 letters of the slice of
// H. pylori SJM180, with a copy of its own first 6 000 letters and their reverse complement
// appended: long enough for the threads that look up and share a long scan): the scans that
// keep each pair once give the same outcome on every path.
TEST_P(scan_paths, self_comparisons) {
  const search_case& c = GetParam();
  if (too_slow_here(c)) GTEST_SKIP() << "light seeds on real sequences: optimised build only";
  std::ifstream in(std::string(VESK_TEST_DATA) + "/pylori/sjm180_slice.fasta");
  std::string line, letters;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '>') letters += line;
  ASSERT_GT(letters.size(), 60000u);
  letters.resize(40000);
  const std::string copy = letters.substr(0, 6000);
  letters += copy + vesk_test::reverse_complement(copy);
  const std::vector<std::uint8_t> forward = codes_of(letters);
  const std::vector<std::uint8_t> reverse = codes_of(vesk_test::reverse_complement(letters));
  const int size = static_cast<int>(forward.size());
  for (const bool on_reverse : {false, true}) {
    SCOPED_TRACE(on_reverse ? "reverse strand" : "forward strand");
    std::vector<scan_outcome> outcomes;
    for (const scan_path& path : paths) {
      if (path.with_index) continue;
      SCOPED_TRACE(path.name);
      search_settings s = settings_for(c);
      s.key_lists = path.layout;
      s.scan_shortcuts = path.shortcuts;
      // The shortcut paths also settle bridges by their upper bound; the plain ones never do.
      if (path.shortcuts) s.bridge_bounds = make_bridge_bound_table(s.scoring);
      if (path.slice_words) s.listed_slices = {path.slice_words, path.round_words};
      feature f;
      prepare_feature(path, c.threshold, f);
      f.reverse = on_reverse;
      if (on_reverse) {
        f.data = reverse.data();
        f.size = size;
        AssembleSelfReverse(s, reverse.data(), forward.data(), size, f);
      } else {
        f.data = forward.data();
        f.size = size;
        AssembleSelf(s, forward.data(), size, f);
      }
      outcomes.push_back(outcome_of(f));
      if (outcomes.size() > 1) expect_same_outcome(outcomes.back(), outcomes.front());
    }
    EXPECT_GT(outcomes.front().counters[4], 100) << "chains built";
    EXPECT_GT(outcomes.front().alignments.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    search, scan_paths,
    ::testing::Values(search_case{"default_seeds", 2, 1000000, 60, {"###-#@-##@##", "###--#-#--#-###"}, 135},
                      search_case{"single_hit", 1, 1000000, 45, {"###-#@-##@##", "###--#-#--#-###"}, 135},
                      // The threshold rises during the scan: the single-hit test reads the value
                      // taken when the inner thread was last idle.
                      search_case{"output_limit_raises_the_threshold", 1, 3, 20, {"###-#@-##@##", "###--#-#--#-###"}, 135},
                      search_case{"light_seeds_far_reach", 2, 1000000, 60, {"##-#@-##@##", "###--#-#--#-##", "#@#-##-#@##"}, 390},
                      // The neighbour search tests up to 16 diagonals side by side: the widest
                      // band it takes, a narrow one, and one past it.
                      search_case{"band_of_fifteen", 2, 1000000, 60, {"###-#@-##@##", "###--#-#--#-###"}, 135, 7},
                      search_case{"band_of_five", 2, 1000000, 60, {"###-#@-##@##", "###--#-#--#-###"}, 135, 2},
                      search_case{"band_of_nineteen", 2, 1000000, 60, {"###-#@-##@##", "###--#-#--#-###"}, 135, 9}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk

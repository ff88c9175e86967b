// The statistics pass: mismatch kinds and codon positions, gap counters, the three triplet
// windows and the four tables, and a plain recount from the walked columns on seeded random
// records.
#include "traceback/alignment_stats.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/feature.h"
#include "core/nucleotide.h"
#include "traceback/traceback_test_support.h"

namespace vesk_test {
namespace {

// Runs vesk::alignment_statistics on records built in the test and checks its counters and triplet
// tables, which are indexed by a triplet's number from 0 to 63. Each call goes through measure,
// which sets up fresh tables, runs the pass on its own copy of the record and copies the results
// into a measured value that outlives the tables. The first tests use small alignments with counts
// worked out by hand. The random test compares measure with plain_measure, a slow recount of the
// columns that walk_alignment reports, and the last test compares two threads with one.
int triplet(const char* three) {
  const auto c = codes_of(three);
  return 16 * vesk::gv_code2bits[c[0]] + 4 * vesk::gv_code2bits[c[1]] + vesk::gv_code2bits[c[2]];
}

// A feature's tables, zeroed as the filter does before each record.
struct stats_tables {
  vesk::feature f;
  stats_tables() {
    f.tri_joint = vesk::int_directtable(64, 64);
    for (int x = 0; x < 64; ++x)
      for (int y = 0; y < 64; ++y) f.tri_joint[x][y] = 0;
  }
  ~stats_tables() { std::free(f.tri_joint); }
  // A copy would free the same joint table a second time.
  stats_tables(const stats_tables&) = delete;
  stats_tables& operator=(const stats_tables&) = delete;
};

// The tests fill this by position: three codon slots, transitions, transversions, gap columns,
// bases 1 and 2, opens 1 and 2. Reordering the int fields would still compile but change what
// those lists mean.
struct counters {
  // Mismatches by position on the first sequence modulo 3, counted from 0.
  int mut_codon[3];
  int transitions;
  int transversions;
  int gap_columns;
  int gap_bases1;
  int gap_bases2;
  // Opens count runs while bases count letters: four letters in one run give 4 bases and 1 open.
  int gap_opens1;
  int gap_opens2;
  bool operator==(const counters&) const = default;
};

counters counters_of(const vesk::MA& ma) {
  return {{ma.mut_codon[0], ma.mut_codon[1], ma.mut_codon[2]}, ma.transitions, ma.transversions,
          ma.gap_columns, ma.gap_bases1, ma.gap_bases2, ma.gap_opens1, ma.gap_opens2};
}

// Lets GoogleTest print both sides when a comparison of counters fails.
std::ostream& operator<<(std::ostream& os, const counters& c) {
  return os << "codon " << c.mut_codon[0] << "," << c.mut_codon[1] << "," << c.mut_codon[2] << " ts "
            << c.transitions << " tv " << c.transversions << " gaps " << c.gap_columns << " bases "
            << c.gap_bases1 << "," << c.gap_bases2 << " opens " << c.gap_opens1 << "," << c.gap_opens2;
}

struct measured {
  counters c;
  std::array<int, 64> c1{}, c2{}, cm{};
  // The joint table laid flat: the pair (x, y) is at 64 * x + y, so whole tables compare with one
  // ==.
  std::vector<int> joint = std::vector<int>(4096, 0);
};

measured measure(const vesk::alignment_scoring& sc, const std::vector<std::uint8_t>& s1,
                 const std::vector<std::uint8_t>& s2, vesk::MA ma) {
  // The record came in by value: the counters are read back from that copy after the pass, and the
  // caller's record stays as built, so it can be measured again.
  stats_tables tables;
  vesk::alignment_statistics(sc, s1.data(), s2.data(), ma, tables.f);
  measured m;
  m.c = counters_of(ma);
  for (int k = 0; k < 64; ++k) {
    m.c1[k] = tables.f.tri_count1[k];
    m.c2[k] = tables.f.tri_count2[k];
    m.cm[k] = tables.f.tri_match[k];
  }
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) m.joint[static_cast<std::size_t>(64 * x + y)] = tables.f.tri_joint[x][y];
  return m;
}

// ---------------------------------------------------------------------------------------

TEST(alignment_statistics, one_tuple_of_identical_letters) {
  scoring_fixture fx(1);
  const auto s = codes_of("ACGTACGTAC");
  const auto copy = s;
  // Corners are given as left1, left2, right1, right2, the right ones exclusive, and a tuple as
  // start1, start2, size.
  const measured m = measure(fx.sc, s, copy, make_record(0, 0, 10, 10, {{0, 0, 10}}));
  EXPECT_EQ(m.c, (counters{{0, 0, 0}, 0, 0, 0, 0, 0, 0, 0}));
  // Ten letters hold 10 - 2 = 8 windows: ACG CGT GTA TAC, then the same four again.
  for (const char* t : {"ACG", "CGT", "GTA", "TAC"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(m.c1[static_cast<std::size_t>(triplet(t))], 2);
    EXPECT_EQ(m.c2[static_cast<std::size_t>(triplet(t))], 2);
    EXPECT_EQ(m.cm[static_cast<std::size_t>(triplet(t))], 2);
    EXPECT_EQ(m.joint[static_cast<std::size_t>(64 * triplet(t) + triplet(t))], 2);
  }
  // The totals prove that no other triplet was counted: the four above, twice each, already make
  // 8.
  int n1 = 0, n2 = 0, nm = 0, nj = 0;
  for (int k = 0; k < 64; ++k) n1 += m.c1[k], n2 += m.c2[k], nm += m.cm[k];
  for (int v : m.joint) nj += v;
  EXPECT_EQ(n1, 8);
  EXPECT_EQ(n2, 8);
  EXPECT_EQ(nm, 8);
  EXPECT_EQ(nj, 8);
}

TEST(alignment_statistics, mismatches_by_kind_and_codon_position) {
  struct mismatch_case {
    const char* name;
    char first;
    char second;
    int position;  // on both sequences
    int transitions;
    int transversions;
  };
  // The positions reach all three codon slots: 9 % 3 = 0, 7 % 3 = 1, 5 % 3 = 2.
  const mismatch_case cases[] = {
      {"A_G_transition", 'A', 'G', 7, 1, 0},  {"C_A_transversion", 'C', 'A', 7, 0, 1},
      {"U_C_transition", 'U', 'C', 5, 1, 0},  {"lower_a_G_transition", 'a', 'G', 9, 1, 0},
      {"R_N_transition", 'R', 'N', 3, 1, 0},  {"T_G_transversion", 'T', 'G', 6, 0, 1},
      {"U_T_is_a_match", 'U', 'T', 4, 0, 0},  {"lower_c_C_is_a_match", 'c', 'C', 8, 0, 0},
  };
  scoring_fixture fx(1);
  for (const mismatch_case& mc : cases) {
    SCOPED_TRACE(mc.name);
    std::string t1 = "TTTTTTTTTTTT";
    std::string t2 = t1;
    t1[static_cast<std::size_t>(mc.position)] = mc.first;
    t2[static_cast<std::size_t>(mc.position)] = mc.second;
    const measured m = measure(fx.sc, codes_of(t1), codes_of(t2), make_record(0, 0, 12, 12, {{0, 0, 12}}));
    counters want{{0, 0, 0}, mc.transitions, mc.transversions, 0, 0, 0, 0, 0};
    // A case without a mismatch keeps its codon slots at zero; one with a mismatch at 5 expects 1
    // in slot 2.
    if (mc.transitions + mc.transversions > 0) want.mut_codon[mc.position % 3] = 1;
    EXPECT_EQ(m.c, want);
  }
}

TEST(alignment_statistics, a_gap_run_leaves_the_sequence_windows_alone) {
  // Tuples ACG / ACG and TAC / TAC with three more second-sequence letters between them.
  scoring_fixture fx(1);
  const auto s1 = codes_of("ACGTAC");
  const auto s2 = codes_of("ACGGGGTAC");
  const measured m = measure(fx.sc, s1, s2, make_record(0, 0, 6, 9, {{0, 0, 3}, {3, 6, 3}}));
  // The three G between the tuples stand against gaps: 3 gap columns, 3 bases of the second
  // sequence, one run opened.
  EXPECT_EQ(m.c, (counters{{0, 0, 0}, 0, 0, 3, 0, 3, 0, 1}));
  // The windows span the gap: ACG CGT GTA TAC on both sides, four joint pairs.
  for (const char* t : {"ACG", "CGT", "GTA", "TAC"}) {
    SCOPED_TRACE(t);
    // The G letters opposite the gap enter no window, so the second sequence yields CGT and GTA,
    // not CGG or GGG.
    EXPECT_EQ(m.c1[static_cast<std::size_t>(triplet(t))], 1);
    EXPECT_EQ(m.c2[static_cast<std::size_t>(triplet(t))], 1);
    EXPECT_EQ(m.joint[static_cast<std::size_t>(64 * triplet(t) + triplet(t))], 1);
  }
  // The match window restarts after the gap: only ACG and TAC.
  EXPECT_EQ(m.cm[static_cast<std::size_t>(triplet("ACG"))], 1);
  EXPECT_EQ(m.cm[static_cast<std::size_t>(triplet("TAC"))], 1);
  // A total of 2 shows that CGT and GTA, which would cross the gap, are absent from the match
  // table.
  int nm = 0;
  for (int v : m.cm) nm += v;
  EXPECT_EQ(nm, 2);
}

TEST(alignment_statistics, the_match_window_needs_three_matching_columns) {
  // A mismatch at position 3 (T against A): ACG before it, then ACG and CGT after it.
  scoring_fixture fx(1);
  const measured m = measure(fx.sc, codes_of("ACGTACGT"), codes_of("ACGAACGT"), make_record(0, 0, 8, 8, {{0, 0, 8}}));
  EXPECT_EQ(m.cm[static_cast<std::size_t>(triplet("ACG"))], 2);
  EXPECT_EQ(m.cm[static_cast<std::size_t>(triplet("CGT"))], 1);
  int nm = 0;
  for (int v : m.cm) nm += v;
  // One window from the three matching columns before the mismatch, two from the four after it.
  EXPECT_EQ(nm, 3);
  // The sequence windows are not broken by the mismatch.
  int n1 = 0;
  for (int v : m.c1) n1 += v;
  // Eight letters give 8 - 2 = 6 windows, mismatch included.
  EXPECT_EQ(n1, 6);
}

TEST(alignment_statistics, triplet_AAA_stays_out_of_the_joint_table) {
  struct aaa_case {
    const char* name;
    const char* letters;
  };
  const aaa_case cases[] = {{"AAA", "AAAAA"}, {"NNN_counts_as_AAA", "NNNNN"}, {"lower_case", "aaaaa"}};
  scoring_fixture fx(1);
  for (const aaa_case& ac : cases) {
    SCOPED_TRACE(ac.name);
    const measured m = measure(fx.sc, codes_of(ac.letters), codes_of(ac.letters), make_record(0, 0, 5, 5, {{0, 0, 5}}));
    // Five letters give three windows, all of index 0.
    EXPECT_EQ(m.c1[0], 3);
    EXPECT_EQ(m.c2[0], 3);
    EXPECT_EQ(m.cm[0], 3);
    for (int v : m.joint) ASSERT_EQ(v, 0);
  }
}

TEST(alignment_statistics, border_regions_are_counted_or_skipped) {
  struct border_case {
    const char* name;
    vesk::MA ma;
    counters want;
  };
  // First:  CATTT GATTACA ; second: C GATTACA GG
  const auto s1 = codes_of("CATTTGATTACA");
  const auto s2 = codes_of("CGATTACAGG");
  // In each case the tuple is GATTACA, at 5 on the first sequence and 1 on the second, ending at
  // 12 and 8. The corners alone decide which border regions exist.
  const border_case cases[] = {
      // Left border CATTT against C: the C pairs, ATTT stand against gaps as one run.
      {"left_run", make_record(0, 0, 12, 8, {{5, 1, 7}}), {{0, 0, 0}, 0, 0, 4, 4, 0, 1, 0}},
      // Left border of length 0 on the second sequence: skipped whatever its other length.
      {"left_skipped", make_record(0, 1, 12, 8, {{5, 1, 7}}), {{0, 0, 0}, 0, 0, 0, 0, 0, 0, 0}},
      // Right border of length 0 on the first sequence (GG of the second): skipped.
      {"right_skipped", make_record(5, 1, 12, 10, {{5, 1, 7}}), {{0, 0, 0}, 0, 0, 0, 0, 0, 0, 0}},
  };
  // 4 equals the difference between the two lengths of the left border, 5 and 1.
  scoring_fixture fx(4);
  for (const border_case& bc : cases) {
    SCOPED_TRACE(bc.name);
    EXPECT_EQ(measure(fx.sc, s1, s2, bc.ma).c, bc.want);
  }
}

// ---------------------------------------------------------------------------------------
// A plain recount: the columns of walk_alignment, counted with windows kept as lists of
// letters.

measured plain_measure(const vesk::alignment_scoring& sc, const std::vector<std::uint8_t>& s1,
                       const std::vector<std::uint8_t>& s2, const vesk::MA& ma) {
  // The sink keeps the columns in walking order, which the windows below depend on.
  recording_sink sink;
  vesk::walk_alignment(sc, s1.data(), s2.data(), ma, vesk::stats_traceback_user, sink);
  measured m;
  // counters has no default values, so the increments below need this explicit zero.
  m.c = counters{{0, 0, 0}, 0, 0, 0, 0, 0, 0, 0};
  // Codes that differ by 16 fold together, and 7 becomes 3: codes 3, 7 and 23 all count as the
  // same letter.
  auto fold = [](std::uint8_t x) { return x % 16 == 7 ? 3 : x % 16; };
  // The pairs of letters one transition apart.
  auto is_transition = [&](std::uint8_t a, std::uint8_t b) {
    // Each pair is tried in both orders. A mismatch between letters not paired here counts as a
    // transversion.
    for (const char* p : {"AG", "CT", "RN", "KS", "WM", "VD", "HB"}) {
      const auto c = codes_of(p);
      if ((fold(a) == c[0] && fold(b) == c[1]) || (fold(a) == c[1] && fold(b) == c[0])) return true;
    }
    return false;
  };
  auto index = [](const std::vector<int>& h) {
    const std::size_t n = h.size();
    // Reads the last three entries as a base-4 number: 1, 2, 3 give 16 + 8 + 3 = 27. Callers check
    // for three entries first, since n - 3 would wrap below that.
    return 16 * h[n - 3] + 4 * h[n - 2] + h[n - 1];
  };
  std::vector<int> h1, h2, hm;
  for (const column& c : sink.columns) {
    if (c.kind == '1' || c.kind == '2') {
      // A gap empties the match window only. h1 and h2 keep their letters, so sequence windows
      // continue across the gap.
      hm.clear();
      ++m.c.gap_columns;
      if (c.kind == '1') {
        ++m.c.gap_bases1;
        // Every column of this kind adds a base, but only one with code 3 adds an opening; code 4
        // does the same for the other side.
        m.c.gap_opens1 += c.code == 3;
      } else {
        ++m.c.gap_bases2;
        m.c.gap_opens2 += c.code == 4;
      }
      continue;
    }
    if (fold(c.a) == fold(c.b)) {
      hm.push_back(vesk::gv_code2bits[c.a]);
      if (hm.size() >= 3) ++m.cm[static_cast<std::size_t>(index(hm))];
    } else {
      // A mismatch restarts the match window, while its two letters still enter h1 and h2 below.
      hm.clear();
      ++m.c.mut_codon[c.pos1 % 3];
      if (is_transition(c.a, c.b)) {
        ++m.c.transitions;
      } else {
        ++m.c.transversions;
      }
    }
    h1.push_back(vesk::gv_code2bits[c.a]);
    h2.push_back(vesk::gv_code2bits[c.b]);
    if (h1.size() >= 3) ++m.c1[static_cast<std::size_t>(index(h1))];
    if (h2.size() >= 3) ++m.c2[static_cast<std::size_t>(index(h2))];
    // A pair with index 0 on either side is left out, not only one with 0 on both.
    if (h1.size() >= 3 && h2.size() >= 3 && index(h1) != 0 && index(h2) != 0)
      ++m.joint[static_cast<std::size_t>(64 * index(h1) + index(h2))];
  }
  return m;
}

struct random_record {
  std::vector<std::uint8_t> s1;
  std::vector<std::uint8_t> s2;
  vesk::MA ma;
};

// Tuples with random gaps between them and borders whose corners stay within the band.
random_record make_random_record(std::mt19937& rng, int delta) {
  const char letters[] = "ACGTACGTACGTNacgtURY";
  // sizeof counts the ending zero byte, so 21 - 2 = 19 is the index of the last letter. Twelve of
  // the twenty are upper-case A, C, G or T.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
  std::string t1;
  std::string t2;
  // 400 letters leave ample room: with delta up to 3, no right corner goes beyond 145.
  for (int k = 0; k < 400; ++k) t1 += letters[pick(rng)];
  for (int k = 0; k < 400; ++k) t2 += letters[pick(rng)];
  // Tuples are mostly copies, so that the alignment has matches to count.
  auto cut = [&](int a, int b, int n) {
    for (int k = 0; k < n; ++k) {
      // Nine letters in ten are copied; the others keep their random value and mostly give
      // mismatches.
      if (std::uniform_int_distribution<int>(0, 9)(rng) > 0) t2[static_cast<std::size_t>(b + k)] = t1[static_cast<std::size_t>(a + k)];
    }
  };
  // Drawn separately for each sequence, so neighbouring tuples may touch, have a gap region on one
  // side, or have regions of different lengths.
  std::uniform_int_distribution<int> gap(0, 6);
  std::uniform_int_distribution<int> size(1, 15);
  std::uniform_int_distribution<int> border(0, 6);
  const int left1 = 3;
  const int left2 = 5;
  int p1 = left1 + border(rng);
  // The second border length is the first plus a draw of up to delta + 1 either way, held at 0 or
  // more: first 2 with draw -4 gives 0, a border that exists on one sequence only.
  int p2 = left2 + std::clamp(p1 - left1 + std::uniform_int_distribution<int>(-delta - 1, delta + 1)(rng), 0, 40);
  std::vector<vesk_test::tuple_shape> tuples;
  const int count = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int k = 0; k < count; ++k) {
    const int n = size(rng);
    tuples.push_back({p1, p2, n});
    cut(p1, p2, n);
    p1 += n + gap(rng);
    p2 += n + gap(rng);
  }
  // Taken after the loop, because push_back may move the tuples and leave an earlier reference
  // dangling.
  const vesk_test::tuple_shape& last = tuples.back();
  const int e1 = last.start1 + last.size;
  const int e2 = last.start2 + last.size;
  const int r1 = border(rng);
  // The right border follows the same rule, with max keeping the corner from falling before the
  // end of the last tuple.
  const int r2 = std::max(0, r1 + std::uniform_int_distribution<int>(-delta - 1, delta + 1)(rng));
  random_record rec{codes_of(t1), codes_of(t2), make_record(left1, left2, e1 + r1, e2 + r2, tuples)};
  return rec;
}

TEST(alignment_statistics, equals_a_plain_recount_of_the_columns) {
  // The fixed seed makes a failing trial repeatable with the same standard library; the
  // distributions may draw differently in another one.
  std::mt19937 rng(777);
  // Summed over all trials, since a single record may lack some kind of column.
  counters seen{{0, 0, 0}, 0, 0, 0, 0, 0, 0, 0};
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    // Takes the values 0 to 3 in turn, for both the fixture and the border lengths of the record.
    const int delta = trial % 4;
    scoring_fixture fx(delta);
    const random_record rec = make_random_record(rng, delta);
    const measured fast = measure(fx.sc, rec.s1, rec.s2, rec.ma);
    const measured plain = plain_measure(fx.sc, rec.s1, rec.s2, rec.ma);
    EXPECT_EQ(fast.c, plain.c);
    EXPECT_EQ(fast.c1, plain.c1);
    EXPECT_EQ(fast.c2, plain.c2);
    EXPECT_EQ(fast.cm, plain.cm);
    EXPECT_EQ(fast.joint, plain.joint);
    seen.transitions += fast.c.transitions;
    seen.transversions += fast.c.transversions;
    seen.gap_opens1 += fast.c.gap_opens1;
    seen.gap_opens2 += fast.c.gap_opens2;
  }
  // The records reach every kind of column.
  EXPECT_GT(seen.transitions, 0);
  EXPECT_GT(seen.transversions, 0);
  EXPECT_GT(seen.gap_opens1, 0);
  EXPECT_GT(seen.gap_opens2, 0);
}

TEST(alignment_statistics, two_threads_at_once_give_the_results_of_one) {
  std::mt19937 rng(4242);
  // One scoring object serves both threads, while each measure call has its own tables and its own
  // copy of the record.
  scoring_fixture fx(2);
  std::vector<random_record> records;
  // All records are drawn before the threads start, so the generator is never shared between them.
  for (int k = 0; k < 60; ++k) records.push_back(make_random_record(rng, 2));
  std::vector<measured> alone;
  for (const random_record& r : records) alone.push_back(measure(fx.sc, r.s1, r.s2, r.ma));

  // One vector per thread, so the results need no lock.
  std::vector<measured> results[2];
  auto run = [&](int which) {
    // Thread 0 takes the even records and thread 1 the odd ones.
    for (std::size_t k = which; k < records.size(); k += 2) {
      results[which].push_back(measure(fx.sc, records[k].s1, records[k].s2, records[k].ma));
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  // Both joins come before the results are read.
  a.join();
  b.join();
  for (std::size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    // Undoes the split: record 5 is entry 2 of thread 1.
    const measured& m = results[k % 2][k / 2];
    EXPECT_EQ(m.c, alone[k].c);
    EXPECT_EQ(m.c1, alone[k].c1);
    EXPECT_EQ(m.joint, alone[k].joint);
  }
}

}  // namespace
}  // namespace vesk_test

#include "traceback/alignment_stats.h"

#include "core/feature.h"
#include "core/nucleotide.h"

namespace vesk {

const traceback_user stats_traceback_user{
    "left_alignment_SG_stats_Border()",
    "alignment_SG_stats_Border_noflush()",
    "right_alignment_SG_stats_Border()",
    "alignment_SG_stats_Border_noflush()",
    "right_alignment_SG_stats_Border()",
};

namespace {

// Case is dropped and U reads as T, so that a U of one file matches a T of the other.
constexpr std::uint8_t fold_table[32] = {0, 1, 2, 3, 4, 5, 6, 3, 8, 9, 10, 11, 12, 13, 14, 15,
                                         0, 1, 2, 3, 4, 5, 6, 3, 8, 9, 10, 11, 12, 13, 14, 15};

inline std::uint32_t feed(std::uint32_t window, std::uint8_t code) {
  return ((window << 2) | static_cast<std::uint32_t>(gv_code2bits[code])) & triplet_mask;
}

inline bool is_valid(std::uint32_t window) { return (window & triplet_invalid) == 0; }

// The counters of one record kept in locals for the hot loops, then added once: the tables
// are ints too, so updating the record in place would keep every counter in memory.
struct pair_counts {
  int mut_codon[3] = {0, 0, 0};
  int transitions = 0;
  int transversions = 0;

  void add_to(MA& ma) const {
    ma.mut_codon[0] += mut_codon[0];
    ma.mut_codon[1] += mut_codon[1];
    ma.mut_codon[2] += mut_codon[2];
    ma.transitions += transitions;
    ma.transversions += transversions;
  }
};

// The pair step. A mismatch is a transition when its folded letters differ in bit 1 only
// (A/G, C/T, and the ambiguity pairs that the alphabet places likewise).
inline void pair_step(std::uint8_t a, std::uint8_t b, int pos1, triplet_windows& w,
                      pair_counts& pc, feature& f) {
  const std::uint8_t fa = fold_table[a];
  const std::uint8_t fb = fold_table[b];
  if (fa == fb) {
    w.match = feed(w.match, a);
    if (is_valid(w.match)) ++f.tri_match[w.match];
  } else {
    w.match = triplet_invalid;
    ++pc.mut_codon[pos1 % 3];
    if ((fa ^ fb) == 2) {
      ++pc.transitions;
    } else {
      ++pc.transversions;
    }
  }
  w.first = feed(w.first, a);
  if (is_valid(w.first)) ++f.tri_count1[w.first];
  w.second = feed(w.second, b);
  if (is_valid(w.second)) ++f.tri_count2[w.second];
  // AAA (0) is left out of the joint table on both sides, as is an invalid window; one
  // unsigned comparison tests 1..63.
  if (w.first - 1u < 63u && w.second - 1u < 63u) ++f.tri_joint[w.first][w.second];
}

struct stats_sink {
  triplet_windows& w;
  MA& ma;
  feature& f;

  void pair(std::uint8_t a, std::uint8_t b, int pos1, int /*pos2*/, int /*code*/) {
    pair_counts pc;
    pair_step(a, b, pos1, w, pc, f);
    pc.add_to(ma);
  }
  // A letter against a gap takes no part in any triplet: only the match window breaks.
  void gap1(std::uint8_t /*a*/, int /*pos1*/, int code) {
    w.match = triplet_invalid;
    ++ma.gap_columns;
    ++ma.gap_bases1;
    if (code == tb_open1) ++ma.gap_opens1;
  }
  void gap2(std::uint8_t /*b*/, int /*pos2*/, int code) {
    w.match = triplet_invalid;
    ++ma.gap_columns;
    ++ma.gap_bases2;
    if (code == tb_open2) ++ma.gap_opens2;
  }
  void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2, int start1, int start2,
                 int length) {
    stats_tuple_walk(seq1, seq2, start1, start2, length, w, ma, f);
  }
};

struct stats_parts {
  const alignment_scoring& sc;
  const std::uint8_t* codes1;
  const std::uint8_t* codes2;
  triplet_windows w;
  MA& ma;
  feature& f;

  void left(const region_ref& r) { left_alignment_SG_stats_Border(sc, r, w, ma, f); }
  void tuple(int start1, int start2, int length) {
    stats_tuple_walk(codes1, codes2, start1, start2, length, w, ma, f);
  }
  void inner(const region_ref& r) { alignment_SG_stats_Border_noflush(sc, r, w, ma, f); }
  void right(const region_ref& r) { right_alignment_SG_stats_Border(sc, r, w, ma, f); }
};

}  // namespace

void stats_tuple_walk(const std::uint8_t* codes1, const std::uint8_t* codes2, int start1,
                      int start2, int length, triplet_windows& w, MA& ma, feature& f) {
  triplet_windows local = w;
  pair_counts pc;
  const std::uint8_t* a = codes1 + start1;
  const std::uint8_t* b = codes2 + start2;
  for (int k = 0; k < length; ++k) pair_step(a[k], b[k], start1 + k, local, pc, f);
  pc.add_to(ma);
  w = local;
}

void left_alignment_SG_stats_Border(const alignment_scoring& sc, const region_ref& reg,
                                    triplet_windows& w, MA& ma, feature& f) {
  stats_sink sink{w, ma, f};
  align_region_columns(sc, region_kind::left_border, reg, stats_traceback_user, sink);
}

void alignment_SG_stats_Border_noflush(const alignment_scoring& sc, const region_ref& reg,
                                       triplet_windows& w, MA& ma, feature& f) {
  stats_sink sink{w, ma, f};
  align_region_columns(sc, region_kind::inner, reg, stats_traceback_user, sink);
}

void right_alignment_SG_stats_Border(const alignment_scoring& sc, const region_ref& reg,
                                     triplet_windows& w, MA& ma, feature& f) {
  stats_sink sink{w, ma, f};
  align_region_columns(sc, region_kind::right_border, reg, stats_traceback_user, sink);
}

void alignment_statistics(const alignment_scoring& sc, const std::uint8_t* codes1,
                          const std::uint8_t* codes2, MA& ma, feature& f) {
  stats_parts parts{sc, codes1, codes2, triplet_windows{}, ma, f};
  walk_record_parts(codes1, codes2, ma, parts);
}

}  // namespace vesk

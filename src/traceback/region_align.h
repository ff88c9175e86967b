// The columns of an alignment record: its tuples are walked directly and its gapped regions
// (left border, inner regions, right border) are re-aligned by a banded global dynamic
// programme with affine gaps. The statistics, the text display and the PSL block writer all
// consume the same columns through a sink, so the programme exists once.
#pragma once

#include <cstdint>

#include "seeds/records.h"
#include "stats/scoring.h"

namespace vesk {

// Traceback codes of a region column.
enum traceback_code : int {
  tb_pair = 1,           // pair, previous state a pair
  tb_pair_after_gap = 2, // pair, previous state a gap
  tb_open1 = 3,          // first-sequence letter against a gap, opening the run
  tb_open2 = 4,          // second-sequence letter against a gap, opening the run
  tb_extend1 = 5,        // first-sequence letter against a gap, continuing the run
  tb_extend2 = 6,        // second-sequence letter against a gap, continuing the run
};

// The names under which one user of the programme reports its traceback warnings
// ("<name> 1", "<name> 2", "<name> 3") and a failed allocation of its code array.
struct traceback_user {
  const char* left;               // e.g. "left_alignment_SG_stats_Border()"
  const char* inner;              // e.g. "alignment_SG_stats_Border_noflush()"
  const char* right;              // e.g. "right_alignment_SG_stats_Border()"
  const char* bk_inner_function;  // function named when bk of an inner region cannot be had
  const char* bk_right_function;  // likewise for the right border region
};

// What a sink offers (positions are those of the record's chunks, on its strand):
//   void pair(std::uint8_t a, std::uint8_t b, int pos1, int pos2, int code);  // code 1 or 2
//   void gap1(std::uint8_t a, int pos1, int code);  // first-sequence letter, code 3 or 5
//   void gap2(std::uint8_t b, int pos2, int code);  // second-sequence letter, code 4 or 6
//   void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2,
//                  int start1, int start2, int length);  // `length` pairs of one tuple
// Columns arrive in alignment order, left to right. Tuple columns are pairs with code 1.
template <class Sink>
concept column_sink = requires(Sink& s, std::uint8_t c, int p, const std::uint8_t* q) {
  s.pair(c, c, p, p, p);
  s.gap1(c, p, p);
  s.gap2(c, p, p);
  s.tuple_run(q, q, p, p, p);
};

// Delivers every column of `ma` to `sink`: the left border region (skipped when either of
// its lengths is 0), each tuple followed by the inner region up to the next tuple (lengths may
// be 0), and the right border region (skipped when either length is 0). seq1 and seq2 are
// the record's first- and second-sequence codes (its strand and chunks).
template <column_sink Sink>
void walk_alignment(const alignment_scoring& sc, const std::uint8_t* seq1,
                    const std::uint8_t* seq2, const MA& ma, const traceback_user& user,
                    Sink& sink);

}  // namespace vesk

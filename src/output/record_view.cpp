/*
 * Derives in one pass, without state, what the output formats print about an alignment: its spans
 * and difference counts become lengths and an identity, and its score becomes an e-value and a bit
 * score.
 */
#include "output/record_view.h"

#include "stats/alignment_measures.h"
#include "stats/karlin.h"

namespace vesk {

record_view view_of(const display_settings& s, const MA& m) {
  const int len1 = m.right1 - m.left1;
  const int len2 = m.right2 - m.left2;
  const int mismatches = m.transitions + m.transversions;
  // In doubles: twice a few hundred million differences would not fit in an int.
  const double columns = static_cast<double>(len1) + len2 + m.gap_columns;
  // Spans of 100 and 98 letters with 5 mismatches and 2 gap columns give columns = 200, twice the
  // alignment's length, hence 100 - 1400 / 200 = 93 percent.
  const double identity = 100.0 - 100.0 * (2.0 * (static_cast<double>(mismatches) + m.gap_columns)) / columns;
  const int q = m.query_chunk;
  const double m_size = s.selected_chunk ? s.first.chunk_sizes[q] : s.first.size;
  const std::uint8_t* first = m.reverse ? s.first_reverse : s.first.codes;
  // The view keeps a reference to m, so the record must outlive it.
  return {m,
          len1,
          len2,
          s.first.chunk_sizes[q],
          mismatches,
          identity,
          evalue(s.K, s.lambda, m_size, s.second.size, m.score),
          bitscore(s.K, s.lambda, m.score),
          codon_probability(m.mut_codon),
          m.reverse ? 'r' : 'f',
          m.reverse ? '-' : '+',
          first + s.first.chunk_starts[q],
          s.second.chunk(m.chunk),
          s.first.chunk_names[q],
          s.second.chunk_names[m.chunk],
          s.second.chunk_sizes[m.chunk],
          (static_cast<long long>(len1) + len2 + m.gap_columns) / 2};
}

}  // namespace vesk

/*
 * Drops a worker's alignments whose score or trinucleotide entropy is too low and fills in the
 * statistics of the rest. filter_list walks the linked list once and keeps the survivors in their
 * old order, while filter_test judges one record, with the counting tables in the feature as
 * scratch space.
 */
#include "post/filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/feature.h"
#include "core/records.h"
#include "stats/alignment_measures.h"
#include "traceback/alignment_stats.h"

namespace vesk {

int filter_test(const filter_settings& s, feature& f, MA& m, const std::uint8_t* codes1,
                const std::uint8_t* codes2) {
  // Most candidates fail here, before any re-alignment is paid for.
  if (m.score <= f.threshold.load(std::memory_order_relaxed)) return 1;

  m.mut_codon[0] = m.mut_codon[1] = m.mut_codon[2] = 0;
  m.transitions = m.transversions = 0;
  m.gap_columns = m.gap_bases1 = m.gap_bases2 = m.gap_opens1 = m.gap_opens2 = 0;
  // These tables serve one record after another, so the previous counts must go first.
  std::memset(f.tri_count1, 0, sizeof f.tri_count1);
  std::memset(f.tri_count2, 0, sizeof f.tri_count2);
  std::memset(f.tri_match, 0, sizeof f.tri_match);
  for (int x = 0; x < 64; ++x) std::memset(f.tri_joint[x], 0, sizeof(int) * 64);

  alignment_statistics(s.scoring, codes1, codes2, m, f);

  // The lowest of the three decides: 3.5, 3.1 and 2.6 give 2.6, which the default limit 2.8
  // rejects.
  double smallest = std::min({trinuc_entropy(f.tri_count1), trinuc_entropy(f.tri_count2), trinuc_entropy(f.tri_match)});
  m.entropy = static_cast<float>(smallest);
  m.mutual_info = static_cast<float>(mutual_information(f.tri_joint, s.word_prob));
  return m.entropy < s.entropy_limit ? 1 : 0;
}

void filter_list(const filter_settings& s, feature& f) {
  MA* kept_first = nullptr;
  MA* kept_last = nullptr;
  for (MA* m = f.ma_first; m;) {
    // Read before release_ma may take the record.
    MA* following = m->next;
    if (filter_test(s, f, *m, f.data, s.second.chunk(m->chunk))) {
      release_ma(f.pools, m);
    } else {
      if (kept_last)
        kept_last->next = m;
      else
        kept_first = m;
      kept_last = m;
    }
    m = following;
  }
  // The last survivor may still point at a released record.
  if (kept_last) kept_last->next = nullptr;
  f.ma_first = kept_first;
  f.ma_last = kept_last;
}

}  // namespace vesk

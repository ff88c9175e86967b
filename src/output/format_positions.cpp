// -d 0: one line per alignment, its positions, E-value, lengths and strand.
#include "output/formats.h"

namespace vesk {

void write_positions_line(format_context& c, const record_view& r) {
  const MA& m = r.m;
  if (m.reverse)
    c.out.format("*(%d-%d)(%d-%d) Ev: %g s: %d/%d %c\n", r.size1 - m.left1, r.size1 + 1 - m.right1, m.left2 + 1,
                 m.right2, r.evalue, r.len1, r.len2, r.strand_letter);
  else
    c.out.format("*(%d-%d)(%d-%d) Ev: %g s: %d/%d %c\n", m.left1 + 1, m.right1, m.left2 + 1, m.right2, r.evalue,
                 r.len1, r.len2, r.strand_letter);
}

const output_format positions_format{"positions", 0, nullptr, write_positions_line, nullptr};

}  // namespace vesk

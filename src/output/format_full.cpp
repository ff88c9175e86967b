// -d 1, the default: the positions line, the chunk names and sizes, the score and bit score,
// the mutation statistics, then the alignment itself in blocks of 80 columns.
#include "output/alignment_display.h"
#include "output/formats.h"

namespace vesk {

namespace {

void write_full(format_context& c, const record_view& r) {
  const MA& m = r.m;
  write_positions_line(c, r);
  c.out.format("* \"%s\" (%d bp) / \"%s\" (%d bp)\n", r.name1.c_str(), r.size1, r.name2.c_str(), r.size2);
  c.out.format("* score = %d : bitscore = %.2f\n", m.score, static_cast<double>(static_cast<float>(r.bitscore)));
  c.out.format("* mutations per triplet %d, %d, %d (%.2e) | ts : %d tv : %d | entropy : %g\n\n", m.mut_codon[0],
               m.mut_codon[1], m.mut_codon[2], static_cast<double>(static_cast<float>(r.codon_probability)),
               m.transitions, m.transversions, static_cast<double>(m.entropy));
  display_alignment(c.out, c.settings.scoring, r.codes1, r.codes2, m, r.size1);
}

}  // namespace

const output_format full_format{"full", 1, nullptr, write_full, nullptr};

}  // namespace vesk

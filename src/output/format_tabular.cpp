// -d 2: BLAST-like tabular lines (query, subject, identity, length, mismatches, gap openings,
// positions, E-value, bit score) under one header line.
#include "output/formats.h"

namespace vesk {

namespace {

void write_header(format_context& c) {
  c.out.format("# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, q. "
               "start, q. end, s. start, s. end, e-value, bit score\n");
}

void write_tabular(format_context& c, const record_view& r) {
  const MA& m = r.m;
  c.out.format("%s\t%s\t%3.2f\t%lld\t%d\t%d\t", r.name1.c_str(), r.name2.c_str(), r.identity, r.alignment_length,
               r.mismatches, m.gap_opens1 + m.gap_opens2);
  if (m.reverse)
    c.out.format("%d\t%d\t%d\t%d\t", r.size1 + 1 - m.right1, r.size1 - m.left1, m.right2, m.left2 + 1);
  else
    c.out.format("%d\t%d\t%d\t%d\t", m.left1 + 1, m.right1, m.left2 + 1, m.right2);
  c.out.format("%.2g\t%.3g\n", r.evalue, r.bitscore);
}

}  // namespace

const output_format tabular_format{"tabular", 2, write_header, write_tabular, nullptr};

}  // namespace vesk

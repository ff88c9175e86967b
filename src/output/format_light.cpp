// -d 3: light tabular lines (positions, lengths, strand, bit score, E-value), easier to
// post-process, under one header line.
#include "output/formats.h"

namespace vesk {

namespace {

void write_header(format_context& c) {
  static const char header[] =
      "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
  c.out.text(header, sizeof header - 1);
}

void write_light(format_context& c, const record_view& r) {
  const MA& m = r.m;
  if (m.reverse)
    c.out.format("%d\t%d\t%d\t%d", r.size1 + 1 - m.right1, r.size1 - m.left1, m.left2 + 1, m.right2);
  else
    c.out.format("%d\t%d\t%d\t%d", m.left1 + 1, m.right1, m.left2 + 1, m.right2);
  c.out.format("\t%d\t%d\t%c\t%2g\t%3g\n", r.len1, r.len2, r.strand_letter, r.bitscore, r.evalue);
}

}  // namespace

const output_format light_format{"light", 3, write_header, write_light, nullptr};

}  // namespace vesk

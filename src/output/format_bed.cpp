// -d 4: BED lines, 0-based half-open positions on the forward strand of the first file, under
// one header line and a track line per first-file chunk.
#include "output/formats.h"

namespace vesk {

namespace {

void write_header(format_context& c) {
  c.out.format("# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
}

void write_bed(format_context& c, const record_view& r) {
  const MA& m = r.m;
  int begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  int end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  c.out.format("%s\t%d\t%d\t%c\t%d\t%d\t%.3g\t%.2g\t%3.2f\n", r.name1.c_str(), begin1, end1, r.strand_sign, m.left2,
               m.right2, r.bitscore, r.evalue, r.identity);
}

}  // namespace

const output_format bed_format{"bed", 4, write_header, write_bed, write_track_line};

}  // namespace vesk

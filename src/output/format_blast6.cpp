// The twelve columns of blastn -outfmt 6, with no header line, so that every reader of BLAST
// tabular output takes it as it takes blastn's: query, subject, percent identity, alignment
// length, mismatches, gap openings, query start and end, subject start and end (decreasing on
// the reverse strand), E-value and bit score, the last three numbers printed as blastn prints
// them. Identity, mismatches and gaps are those of the alignment statistics, which count N
// against N as a match, as blastn does.
#include "output/formats.h"

namespace vesk {

namespace {

void write_blast6(format_context& c, const record_view& r) {
  const MA& m = r.m;
  const int columns = static_cast<int>((static_cast<long long>(r.len1) + r.len2 + m.gap_columns) / 2);
  const int matches = columns - r.mismatches - m.gap_columns;
  const double identity = columns > 0 ? 100.0 * matches / columns : 0.0;
  c.out.format("%s\t%s\t%.3f\t%d\t%d\t%d\t", r.name1.c_str(), r.name2.c_str(), identity, columns, r.mismatches,
               m.gap_opens1 + m.gap_opens2);
  if (m.reverse)
    c.out.format("%d\t%d\t%d\t%d\t", r.size1 + 1 - m.right1, r.size1 - m.left1, m.right2, m.left2 + 1);
  else
    c.out.format("%d\t%d\t%d\t%d\t", m.left1 + 1, m.right1, m.left2 + 1, m.right2);
  write_blast_evalue(c.out, r.evalue);
  c.out.text("\t", 1);
  write_blast_bitscore(c.out, r.bitscore);
  c.out.text("\n", 1);
}

}  // namespace

const output_format blast6_format{"blast6", -1, nullptr, write_blast6, nullptr, true};

}  // namespace vesk

// PAF, the pairwise mapping format of minimap2 and its tools: the twelve columns, with the
// first file as the query and the second as the target, then the alignment type (tp:A:P,
// primary), the edit distance, the raw score, the bit score and E-value (under the tag names
// blastn gives them in its SAM output) and the columns as a CIGAR with =/X/I/D.
//
// On the reverse strand the query positions are forward-strand positions of the first-file
// chunk and the CIGAR runs along the target, the query reverse-complemented, as in SAM.
#include "output/formats.h"

namespace vesk {

namespace {

void write_paf(format_context& c, const record_view& r) {
  const MA& m = r.m;
  collect_column_runs(c.settings.scoring, r.codes1, r.codes2, m, c.columns);
  const column_counts n = count_columns(c.columns);
  const int begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  const int end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  c.out.format("%s\t%d\t%d\t%d\t%c\t%s\t%d\t%d\t%d\t%d\t%d\t255\ttp:A:P\tNM:i:%d\tAS:i:%d\tBS:f:%.2f\tEV:f:%.3g\tcg:Z:",
               r.name1.c_str(), r.size1, begin1, end1, r.strand_sign, r.name2.c_str(), r.size2, m.left2, m.right2,
               n.matches, n.columns(), n.edits(), m.score, r.bitscore, r.evalue);
  write_cigar_runs(c.out, c.columns);
  c.out.text("\n", 1);
}

}  // namespace

const output_format paf_format{"paf", -1, nullptr, write_paf, nullptr, true};

}  // namespace vesk

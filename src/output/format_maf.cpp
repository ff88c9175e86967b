// MAF: one block per alignment, its score and two rows, the second file's first as the
// reference row always on the forward strand, then the first file's. A row's start counts on
// the strand it is written on, so a reverse-strand row starts at size - end of the forward
// span, which is the record's own left1 on the reversed chunk.
#include "core/nucleotide.h"
#include "output/formats.h"

namespace vesk {

namespace {

void write_header(format_context& c) {
  static const char header[] = "##maf version=1 scoring=vesk\n\n";
  c.out.text(header, sizeof header - 1);
}

// One row's letters, '-' where the other row has a letter against a gap.
void spell_row(std::string& text, const std::vector<column_run>& runs, const std::uint8_t* codes, int begin,
               column_op gap_op) {
  text.clear();
  int at = begin;
  for (const column_run& run : runs) {
    if (run.op == gap_op) {
      text.append(static_cast<std::size_t>(run.length), '-');
      continue;
    }
    for (int i = 0; i < run.length; ++i) text += gv_alphabet[codes[at++]];
  }
}

void write_maf(format_context& c, const record_view& r) {
  const MA& m = r.m;
  collect_column_runs(c.settings.scoring, r.codes1, r.codes2, m, c.columns);
  c.out.format("a score=%d\n", m.score);
  spell_row(c.text, c.columns, r.codes2, m.left2, column_op::insertion);
  c.out.format("s %s %d %d + %d ", r.name2.c_str(), m.left2, r.len2, r.size2);
  c.out.text(c.text.data(), c.text.size());
  spell_row(c.text, c.columns, r.codes1, m.left1, column_op::deletion);
  c.out.format("\ns %s %d %d %c %d ", r.name1.c_str(), m.left1, r.len1, r.strand_sign, r.size1);
  c.out.text(c.text.data(), c.text.size());
  c.out.text("\n\n", 2);
}

}  // namespace

const output_format maf_format{"maf", -1, write_header, write_maf, nullptr, true};

}  // namespace vesk

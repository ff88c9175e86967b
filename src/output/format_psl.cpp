// -d 5: PSL lines, with the gap-free blocks of each alignment in the last four columns, under
// a track line per first-file chunk.
#include "output/formats.h"

namespace vesk {

namespace {

void write_psl(format_context& c, const record_view& r) {
  const MA& m = r.m;
  int lower_case = 0;
  int unknown = 0;
  for (int p = m.left1; p < m.right1; ++p) {
    std::uint8_t code = r.codes1[p];
    lower_case += code >= 16;
    unknown += code == 6 || code == 22;
  }
  int matches = (r.len1 + r.len2 - m.gap_columns) / 2 - r.mismatches;
  int begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  int end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  // qSize is the query chunk's own length: a reader turns the reverse-strand block starts
  // (positions on the reversed chunk) back into forward positions with it.
  c.out.format("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%c\t%s\t%d\t%d\t%d\t%s\t%d\t%d\t%d\t", matches, r.mismatches,
               lower_case, unknown, m.gap_opens1, m.gap_bases1, m.gap_opens2, m.gap_bases2, r.strand_sign,
               r.name1.c_str(), r.size1, begin1, end1, r.name2.c_str(), r.size2, m.left2, m.right2);
  collect_psl_blocks(c.settings.scoring, r.codes1, r.codes2, m, c.psl_blocks);
  write_psl_block_columns(c.out, c.psl_blocks);
}

}  // namespace

const output_format psl_format{"psl", 5, nullptr, write_psl, write_track_line};

}  // namespace vesk

#include "output/columns.h"

#include "core/nucleotide.h"
#include "traceback/region_align.h"

namespace vesk {

namespace {

// Case dropped and U read as T, as the alignment statistics fold the codes.
constexpr std::uint8_t fold_table[32] = {0, 1, 2, 3, 4, 5, 6, 3, 8, 9, 10, 11, 12, 13, 14, 15,
                                         0, 1, 2, 3, 4, 5, 6, 3, 8, 9, 10, 11, 12, 13, 14, 15};

// The same names as the alignment display: the columns are the same re-alignment.
constexpr traceback_user columns_user{
    "display_left_alignment_SG_Border_noflush()", "display_alignment_SG_Border_noflush()",
    "display_right_alignment_SG_Border_noflush()", "display_alignment_SG_Border_noflush()",
    "display_right_alignment_SG_Border_noflush()"};

// next1 and next2 are the first letters of each sequence that no column has spelled yet.
struct run_sink {
  std::vector<column_run>& runs;
  int next1;
  int next2;

  void add(column_op op, int length) {
    if (length <= 0) return;
    if (!runs.empty() && runs.back().op == op)
      runs.back().length += length;
    else
      runs.push_back({op, length});
  }
  // Letters passed over without a column stand against gaps, first-sequence letters first.
  void catch_up1(int pos1) {
    if (pos1 > next1) add(column_op::insertion, pos1 - next1), next1 = pos1;
  }
  void catch_up2(int pos2) {
    if (pos2 > next2) add(column_op::deletion, pos2 - next2), next2 = pos2;
  }

  void pair(std::uint8_t a, std::uint8_t b, int pos1, int pos2, int /*code*/) {
    catch_up1(pos1);
    catch_up2(pos2);
    const bool fresh1 = pos1 == next1;
    const bool fresh2 = pos2 == next2;
    if (fresh1 && fresh2)
      add(same_base(a, b) ? column_op::match : column_op::mismatch, 1);
    else if (fresh1)
      add(column_op::insertion, 1);
    else if (fresh2)
      add(column_op::deletion, 1);
    if (fresh1) ++next1;
    if (fresh2) ++next2;
  }
  void gap1(std::uint8_t /*a*/, int pos1, int /*code*/) {
    catch_up1(pos1);
    if (pos1 == next1) add(column_op::insertion, 1), ++next1;
  }
  void gap2(std::uint8_t /*b*/, int pos2, int /*code*/) {
    catch_up2(pos2);
    if (pos2 == next2) add(column_op::deletion, 1), ++next2;
  }
  void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2, int start1, int start2, int length) {
    for (int i = 0; i < length; ++i) pair(seq1[start1 + i], seq2[start2 + i], start1 + i, start2 + i, tb_pair);
  }
};

}  // namespace

bool same_base(std::uint8_t a, std::uint8_t b) {
  const std::uint8_t fa = fold_table[a];
  return fa == fold_table[b] && fa != code_N;
}

void collect_column_runs(const alignment_scoring& sc, const std::uint8_t* codes1, const std::uint8_t* codes2,
                         const MA& ma, std::vector<column_run>& runs) {
  runs.clear();
  run_sink sink{runs, ma.left1, ma.left2};
  walk_alignment(sc, codes1, codes2, ma, columns_user, sink);
  sink.catch_up1(ma.right1);
  sink.catch_up2(ma.right2);
}

column_counts count_columns(const std::vector<column_run>& runs) {
  column_counts c;
  for (const column_run& r : runs) {
    switch (r.op) {
      case column_op::match:
        c.matches += r.length;
        break;
      case column_op::mismatch:
        c.mismatches += r.length;
        break;
      case column_op::insertion:
        c.insertions += r.length;
        break;
      case column_op::deletion:
        c.deletions += r.length;
        break;
    }
  }
  return c;
}

}  // namespace vesk

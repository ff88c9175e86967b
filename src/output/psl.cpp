#include "output/psl.h"

#include "traceback/region_align.h"

namespace vesk {

namespace {

constexpr traceback_user psl_user{"left_alignment_SG_PSL_Border()", "alignment_SG_PSL_Border_noflush()",
                                  "right_alignment_SG_PSL_Border()", "alignment_SG_PSL_Border()",
                                  "right_alignment_SG_PSL_Border_noflush()"};

// Cuts the columns into blocks. A gap run ends the current block once, whichever of its
// columns carries the opening code (the first one in an inner or right border region, the
// last one in a left border region): gap columns change none of the values written. The
// first pair after the run begins the next block at its own letters.
struct block_sink {
  std::vector<psl_block>& blocks;
  psl_block current;
  bool in_gap = false;

  void begin_pairs(int pos1, int pos2) {
    if (!in_gap) return;
    current = {pos1, pos2, 0};
    in_gap = false;
  }
  void gap() {
    if (in_gap) return;
    blocks.push_back(current);
    in_gap = true;
  }
  void pair(std::uint8_t, std::uint8_t, int pos1, int pos2, int) {
    begin_pairs(pos1, pos2);
    ++current.size;
  }
  void gap1(std::uint8_t, int, int) { gap(); }
  void gap2(std::uint8_t, int, int) { gap(); }
  void tuple_run(const std::uint8_t*, const std::uint8_t*, int start1, int start2, int length) {
    if (length <= 0) return;
    begin_pairs(start1, start2);
    current.size += length;
  }
};

}  // namespace

void collect_psl_blocks(const alignment_scoring& sc, const std::uint8_t* codes1, const std::uint8_t* codes2,
                        const MA& ma, std::vector<psl_block>& blocks) {
  blocks.clear();
  block_sink sink{blocks, {ma.left1, ma.left2, 0}};
  walk_alignment(sc, codes1, codes2, ma, psl_user, sink);
  // A record that ends on a gap run leaves an empty block behind it; it holds no letters and
  // is left out of the count as well.
  if (!sink.in_gap) blocks.push_back(sink.current);
}

void write_psl_column(output_writer& out, const std::vector<psl_block>& blocks, int mode) {
  if (mode == psl_block_count) {
    out.format("%d", static_cast<int>(blocks.size()));
    return;
  }
  if (mode < psl_q_starts || mode > psl_block_sizes) return;
  for (const psl_block& b : blocks)
    out.format("%d,", mode == psl_q_starts ? b.q_start : mode == psl_t_starts ? b.t_start : b.size);
}

void write_psl_block_columns(output_writer& out, const std::vector<psl_block>& blocks) {
  write_psl_column(out, blocks, psl_block_count);
  out.text("\t", 1);
  write_psl_column(out, blocks, psl_block_sizes);
  out.text("\t", 1);
  write_psl_column(out, blocks, psl_q_starts);
  out.text("\t", 1);
  write_psl_column(out, blocks, psl_t_starts);
  out.text("\n", 1);
}

void psl_blocks(output_writer& out, const alignment_scoring& sc, const std::uint8_t* codes1,
                const std::uint8_t* codes2, const MA& ma, int mode) {
  std::vector<psl_block> blocks;
  collect_psl_blocks(sc, codes1, codes2, ma, blocks);
  write_psl_column(out, blocks, mode);
}

}  // namespace vesk

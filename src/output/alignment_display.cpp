#include "output/alignment_display.h"

#include <cstdio>
#include <cstring>

#include "core/nucleotide.h"
#include "traceback/region_align.h"

namespace vesk {

namespace {

constexpr int block_columns = alignment_text::block_columns;

// A label "|p" starts at the column of a letter whose position is a multiple of 10, and only
// when it ends inside the block: column + digits <= 79 keeps its last character on column 79.
void put_ruler(char* ruler, int column, char letter, int position) {
  if (letter != '-' && position % 10 == 0) {
    char label[16];
    int length = std::snprintf(label, sizeof label, "|%d", position);
    if (column + (length - 1) <= block_columns - 1) {
      std::memcpy(ruler + column, label, static_cast<std::size_t>(length));
      return;
    }
  }
  if (ruler[column] == '\0') ruler[column] = ' ';
}

// A label still running at column n would be cut by the end of the block: drop the whole of
// it, with the space before it.
void trim_ruler(char* ruler, int n) {
  if (ruler[n] == '\0') return;
  int k = n - 1;
  while (k > 0 && ruler[k] != ' ') --k;
  ruler[k] = '\0';
}

// Forward records show 1-based positions; a reverse record shows the forward-strand
// position of each letter of the reversed chunk, so its ruler counts down.
struct ruler_positions {
  int size1;
  bool reverse;
  int first(int pos) const { return reverse ? size1 - pos : pos + 1; }
};

// Receives the columns of the record in alignment order and writes them as text.
struct display_sink {
  alignment_text& text;
  ruler_positions ruler;

  void pair(std::uint8_t a, std::uint8_t b, int pos1, int pos2, int /*code*/) {
    text.write_column(gv_alphabet[a], ruler.first(pos1), pair_marker(a, b), gv_alphabet[b], pos2 + 1);
  }
  void gap1(std::uint8_t a, int pos1, int /*code*/) {
    text.write_column(gv_alphabet[a], ruler.first(pos1), ' ', '-', 0);
  }
  void gap2(std::uint8_t b, int pos2, int /*code*/) { text.write_column('-', 0, ' ', gv_alphabet[b], pos2 + 1); }
  void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2, int start1, int start2, int length) {
    for (int i = 0; i < length; ++i) pair(seq1[start1 + i], seq2[start2 + i], start1 + i, start2 + i, tb_pair);
  }
};

constexpr traceback_user display_user{
    "display_left_alignment_SG_Border_noflush()", "display_alignment_SG_Border_noflush()",
    "display_right_alignment_SG_Border_noflush()", "display_alignment_SG_Border_noflush()",
    "display_right_alignment_SG_Border_noflush()"};

}  // namespace

char pair_marker(std::uint8_t a, std::uint8_t b) {
  int x = a % 16;
  int y = b % 16;
  if (x == 7) x = 3;
  if (y == 7) y = 3;
  if (x == y) return '|';
  return (x ^ y) == 2 ? ':' : '.';
}

void alignment_text::write_column(char ch1, int p1, char marker, char ch2, int p2) {
  int c = block_.columns;
  put_ruler(block_.ruler1, c, ch1, p1);
  put_ruler(block_.ruler2, c, ch2, p2);
  block_.letters1[c] = ch1;
  block_.markers[c] = marker;
  block_.letters2[c] = ch2;
  if (++block_.columns == block_columns) flush_block();
}

void alignment_text::flush_block() {
  int n = block_.columns;
  if (n == 0) return;
  trim_ruler(block_.ruler1, n);
  trim_ruler(block_.ruler2, n);
  block_.ruler1[n] = block_.letters1[n] = block_.markers[n] = block_.letters2[n] = block_.ruler2[n] = '\0';
  out_.format("%s\n%s\n%s\n%s\n%s\n\n", block_.ruler1, block_.letters1, block_.markers, block_.letters2,
              block_.ruler2);
  block_ = text_block{};
}

void display_alignment(output_writer& out, const alignment_scoring& sc, const std::uint8_t* codes1,
                       const std::uint8_t* codes2, const MA& ma, int size1) {
  alignment_text text(out);
  display_sink sink{text, {size1, ma.reverse != 0}};
  walk_alignment(sc, codes1, codes2, ma, display_user, sink);
  text.flush_block();
}

}  // namespace vesk

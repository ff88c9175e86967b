// SAM with the second file as the reference: one @SQ line per second-file chunk, each
// alignment one record of its first-file chunk (the read) placed on its second-file chunk.
// The read's letters outside the alignment are hard-clipped, so SEQ holds the aligned letters
// only; on the reverse strand (flag 16) they are reverse-complemented, as SAM stores a
// read aligned to the reverse strand, and the CIGAR runs along the reference.
//
// SAM wants one primary record per read: the best-scoring record of each first-file chunk
// among those written is primary. The others are secondary (256) when half of their query span
// or more lies in the primary's, as a repeat placed elsewhere, and supplementary (2048) when
// they align another part of the read, as the pieces of a genome alignment do.
#include <algorithm>

#include "core/nucleotide.h"
#include "output/formats.h"

namespace vesk {

namespace {

constexpr int flag_reverse = 16;
constexpr int flag_secondary = 256;
constexpr int flag_supplementary = 2048;

// The query span on the forward strand of the first-file chunk.
struct forward_span {
  int begin;
  int end;
};

forward_span query_span(const MA& m, int size1) {
  return m.reverse ? forward_span{size1 - m.right1, size1 - m.left1} : forward_span{m.left1, m.right1};
}

void write_header(format_context& c) {
  const display_settings& s = c.settings;
  static const char hd_line[] = "@HD\tVN:1.6\tSO:unsorted\n";
  c.out.text(hd_line, sizeof hd_line - 1);
  for (int k = 0; k < s.second.nbchunks; ++k)
    c.out.format("@SQ\tSN:%s\tLN:%d\n", s.second.chunk_names[k].c_str(), s.second.chunk_sizes[k]);
  c.out.format("@PG\tID:vesk\tPN:vesk\tVN:%s\tCL:%s\n", s.program_version, s.command_line.c_str());

  // Ties go to the record written first.
  c.primary_of_query.assign(static_cast<std::size_t>(s.first.nbchunks), nullptr);
  int n = 0;
  for (const MA* m = c.head; m && n < c.count; m = m->next, ++n) {
    const MA*& best = c.primary_of_query[static_cast<std::size_t>(m->query_chunk)];
    if (!best || m->score > best->score) best = m;
  }
}

int flag_of(const format_context& c, const record_view& r) {
  const MA& m = r.m;
  int flag = m.reverse ? flag_reverse : 0;
  const MA* primary = c.primary_of_query[static_cast<std::size_t>(m.query_chunk)];
  if (primary == &m) return flag;
  const forward_span a = query_span(m, r.size1);
  const forward_span b = query_span(*primary, r.size1);
  const long long shared = std::max(0, std::min(a.end, b.end) - std::max(a.begin, b.begin));
  return flag | (2 * shared >= a.end - a.begin ? flag_secondary : flag_supplementary);
}

void write_sam(format_context& c, const record_view& r) {
  const MA& m = r.m;
  collect_column_runs(c.settings.scoring, r.codes1, r.codes2, m, c.columns);
  const column_counts n = count_columns(c.columns);
  c.out.format("%s\t%d\t%s\t%d\t255\t", r.name1.c_str(), flag_of(c, r), r.name2.c_str(), m.left2 + 1);
  // The record's own first-sequence positions are those of the strand SEQ is written on, so
  // the clip before the alignment is left1 on either strand.
  if (m.left1 > 0) c.out.format("%dH", m.left1);
  write_cigar_runs(c.out, c.columns);
  if (r.size1 > m.right1) c.out.format("%dH", r.size1 - m.right1);
  static const char no_mate[] = "\t*\t0\t0\t";
  c.out.text(no_mate, sizeof no_mate - 1);
  c.text.resize(static_cast<std::size_t>(r.len1));
  for (int i = 0; i < r.len1; ++i) c.text[static_cast<std::size_t>(i)] = gv_alphabet[r.codes1[m.left1 + i]];
  c.out.text(c.text.data(), c.text.size());
  c.out.format("\t*\tNM:i:%d\tAS:i:%d\tBS:f:%.2f\tEV:f:%.3g\n", n.edits(), m.score, r.bitscore, r.evalue);
}

}  // namespace

const output_format sam_format{"sam", -1, write_header, write_sam, nullptr, true};

}  // namespace vesk

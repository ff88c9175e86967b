#include "output/display.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/params.h"
#include "output/alignment_display.h"
#include "output/psl.h"
#include "core/records.h"
#include "stats/karlin.h"

namespace vesk {

namespace {

// Whole lines are formatted straight into this buffer; the stream sees large writes only.
constexpr std::size_t buffer_bytes = 1 << 16;
char buffer[buffer_bytes];
std::size_t buffer_used = 0;
bool write_failed = false;

void hand_to_stream(const char* text, std::size_t length) {
  if (length == 0) return;
  if (std::fwrite(text, 1, length, output_stream()) != length) write_failed = true;
}

}  // namespace

bool flush_output() {
  hand_to_stream(buffer, buffer_used);
  buffer_used = 0;
  return !write_failed;
}

void output_text(const char* text, std::size_t length) {
  if (buffer_used + length > buffer_bytes) {
    flush_output();
    if (length > buffer_bytes) {
      hand_to_stream(text, length);
      return;
    }
  }
  std::memcpy(buffer + buffer_used, text, length);
  buffer_used += length;
}

void output_format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  std::size_t room = buffer_bytes - buffer_used;
  int length = std::vsnprintf(buffer + buffer_used, room, format, args);
  va_end(args);
  if (length >= 0 && static_cast<std::size_t>(length) >= room) {
    // Did not fit: the cut text is dropped and the line written again into an empty buffer,
    // or straight to the stream when it is longer than the buffer (a very long chunk name).
    flush_output();
    if (static_cast<std::size_t>(length) < buffer_bytes)
      length = std::vsnprintf(buffer, buffer_bytes, format, again);
    else if (std::vfprintf(output_stream(), format, again) < 0)
      write_failed = true;
    if (static_cast<std::size_t>(length) >= buffer_bytes) length = 0;
  }
  va_end(again);
  if (length < 0)
    write_failed = true;
  else
    buffer_used += static_cast<std::size_t>(length);
}

bool finish_output() {
  bool ok = flush_output();
  std::FILE* stream = output_stream();
  if (std::fflush(stream) != 0 || std::ferror(stream)) ok = false;
  if (std::fclose(stream) != 0) ok = false;
  write_failed = false;
  return ok;
}

double codon_probability(const int mut_codon[3]) {
  int n = mut_codon[0] + mut_codon[1] + mut_codon[2];
  if (n == 0) return 1.0;
  double f = 1.0 / 3.0;
  for (int k = 2; k <= n; ++k) f = f * (1.0 / 3.0) * k;
  for (int c = 0; c < 3; ++c)
    for (int k = 2; k <= mut_codon[c]; ++k) f /= k;
  if (std::isfinite(f)) return f;
  // Past about 215 mismatches n! / 3^n leaves the double range although the probability
  // itself is at most 1: take it through the logarithms instead.
  double log_f = std::lgamma(n + 1.0) - n * std::log(3.0);
  for (int c = 0; c < 3; ++c) log_f -= std::lgamma(mut_codon[c] + 1.0);
  return std::exp(log_f);
}

namespace {

// Everything a format prints about one record, derived once.
struct record_view {
  const MA& m;
  int len1, len2;
  int size1;  // length of the record's first-file chunk
  int mismatches;
  double identity;
  double evalue;
  double bitscore;
  char strand_letter;
  char strand_sign;
  const std::uint8_t* codes1;
  const std::uint8_t* codes2;
};

record_view view_of(const MA& m) {
  int len1 = m.right1 - m.left1;
  int len2 = m.right2 - m.left2;
  int mismatches = m.transitions + m.transversions;
  // In doubles: twice a few hundred million differences would not fit in an int.
  double columns = static_cast<double>(len1) + len2 + m.gap_columns;
  double identity = 100.0 - 100.0 * (2.0 * (static_cast<double>(mismatches) + m.gap_columns)) / columns;
  double m_size = gp.gp_select_chunk != 0 ? gv.gv_chunksize1[m.query_chunk] : gv.gv_size1;
  const std::uint8_t* first = m.reverse ? gv.gv_data_rev : gv.gv_data1;
  return {m,
          len1,
          len2,
          gv.gv_chunksize1[m.query_chunk],
          mismatches,
          identity,
          evalue(gp.gp_K, gp.gp_lambda, m_size, gv.gv_size2, m.score),
          bitscore(gp.gp_K, gp.gp_lambda, m.score),
          m.reverse ? 'r' : 'f',
          m.reverse ? '-' : '+',
          first + gv.gv_chunkstart1[m.query_chunk],
          gv.gv_data2 + gv.gv_chunkstart2[m.chunk]};
}

void write_positions_line(const record_view& r) {
  const MA& m = r.m;
  if (m.reverse)
    output_format("*(%d-%d)(%d-%d) Ev: %g s: %d/%d %c\n", r.size1 - m.left1, r.size1 + 1 - m.right1, m.left2 + 1,
                  m.right2, r.evalue, r.len1, r.len2, r.strand_letter);
  else
    output_format("*(%d-%d)(%d-%d) Ev: %g s: %d/%d %c\n", m.left1 + 1, m.right1, m.left2 + 1, m.right2, r.evalue,
                  r.len1, r.len2, r.strand_letter);
}

void write_full(const record_view& r) {
  const MA& m = r.m;
  write_positions_line(r);
  output_format("* \"%s\" (%d bp) / \"%s\" (%d bp)\n", gv.gv_chunkname1[m.query_chunk].c_str(),
                gv.gv_chunksize1[m.query_chunk], gv.gv_chunkname2[m.chunk].c_str(), gv.gv_chunksize2[m.chunk]);
  output_format("* score = %d : bitscore = %.2f\n", m.score, static_cast<double>(static_cast<float>(r.bitscore)));
  output_format("* mutations per triplet %d, %d, %d (%.2e) | ts : %d tv : %d | entropy : %g\n\n", m.mut_codon[0],
                m.mut_codon[1], m.mut_codon[2], static_cast<double>(static_cast<float>(codon_probability(m.mut_codon))),
                m.transitions, m.transversions, static_cast<double>(m.entropy));
  display_alignment(r.codes1, r.codes2, m);
}

void write_blast_like(const record_view& r) {
  const MA& m = r.m;
  long long alignment_length = (static_cast<long long>(r.len1) + r.len2 + m.gap_columns) / 2;
  output_format("%s\t%s\t%3.2f\t%lld\t%d\t%d\t", gv.gv_chunkname1[m.query_chunk].c_str(),
                gv.gv_chunkname2[m.chunk].c_str(), r.identity, alignment_length, r.mismatches,
                m.gap_opens1 + m.gap_opens2);
  if (m.reverse)
    output_format("%d\t%d\t%d\t%d\t", r.size1 + 1 - m.right1, r.size1 - m.left1, m.right2, m.left2 + 1);
  else
    output_format("%d\t%d\t%d\t%d\t", m.left1 + 1, m.right1, m.left2 + 1, m.right2);
  output_format("%.2g\t%.3g\n", r.evalue, r.bitscore);
}

void write_light(const record_view& r) {
  const MA& m = r.m;
  if (m.reverse)
    output_format("%d\t%d\t%d\t%d", r.size1 + 1 - m.right1, r.size1 - m.left1, m.left2 + 1, m.right2);
  else
    output_format("%d\t%d\t%d\t%d", m.left1 + 1, m.right1, m.left2 + 1, m.right2);
  output_format("\t%d\t%d\t%c\t%2g\t%3g\n", r.len1, r.len2, r.strand_letter, r.bitscore, r.evalue);
}

void write_track_line(int query_chunk) {
  output_format("track name=\"%s\" description=\"%s\"\n", gv.gv_chunkname1[query_chunk].c_str(), "empty");
}

void write_bed(const record_view& r) {
  const MA& m = r.m;
  int begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  int end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  output_format("%s\t%d\t%d\t%c\t%d\t%d\t%.3g\t%.2g\t%3.2f\n", gv.gv_chunkname1[m.query_chunk].c_str(), begin1, end1,
                r.strand_sign, m.left2, m.right2, r.bitscore, r.evalue, r.identity);
}

// Reused for every record: the blocks of one PSL line.
std::vector<psl_block> psl_block_buffer;

void write_psl(const record_view& r) {
  const MA& m = r.m;
  int lower_case = 0;
  int unknown = 0;
  for (int p = m.left1; p < m.right1; ++p) {
    std::uint8_t c = r.codes1[p];
    lower_case += c >= 16;
    unknown += c == 6 || c == 22;
  }
  int matches = (r.len1 + r.len2 - m.gap_columns) / 2 - r.mismatches;
  int begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  int end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  // qSize is the query chunk's own length: a reader turns the reverse-strand block starts
  // (positions on the reversed chunk) back into forward positions with it.
  output_format("%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%c\t%s\t%d\t%d\t%d\t%s\t%d\t%d\t%d\t", matches, r.mismatches,
                lower_case, unknown, m.gap_opens1, m.gap_bases1, m.gap_opens2, m.gap_bases2, r.strand_sign,
                gv.gv_chunkname1[m.query_chunk].c_str(), r.size1, begin1, end1, gv.gv_chunkname2[m.chunk].c_str(),
                gv.gv_chunksize2[m.chunk], m.left2, m.right2);
  collect_psl_blocks(r.codes1, r.codes2, m, psl_block_buffer);
  write_psl_block_columns(psl_block_buffer);
}

void write_header() {
  static const char light_header[] =
      "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
  switch (gp.gp_display) {
    case 2:
      output_format("# Fields: Query id, Subject id, %% identity, alignment length, mismatches, gap openings, q. "
                    "start, q. end, s. start, s. end, e-value, bit score\n");
      break;
    case 3:
      output_text(light_header, sizeof light_header - 1);
      break;
    case 4:
      output_format("# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%%identity\n");
      break;
    default:
      break;
  }
}

}  // namespace

void display(const MA* head) {
  write_header();
  if (head && gp.gp_max_output > 0) {
    int remembered_chunk = -1;
    int written = 0;
    for (const MA* m = head; m; m = m->next) {
      record_view r = view_of(*m);
      switch (gp.gp_display) {
        case 0:
          write_positions_line(r);
          break;
        case 1:
          write_full(r);
          break;
        case 2:
          write_blast_like(r);
          break;
        case 3:
          write_light(r);
          break;
        case 4:
        case 5:
          if (m->query_chunk != remembered_chunk) write_track_line(m->query_chunk);
          if (gp.gp_display == 4)
            write_bed(r);
          else
            write_psl(r);
          remembered_chunk = m->query_chunk;
          break;
        default:
          break;
      }
      if (++written == gp.gp_max_output) break;
    }
  }
  flush_output();
}

}  // namespace vesk

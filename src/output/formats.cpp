/*
 * Finds an output format by -d code or by name in one fixed table, and holds the text writers that
 * several formats share. Lookups hand back pointers to the constant format objects, or null, so
 * the caller has nothing to free.
 */
#include "output/formats.h"

namespace vesk {

namespace {

const output_format* const format_table[] = {&positions_format, &full_format, &tabular_format, &light_format,
                                             &bed_format,       &psl_format,  &paf_format,     &sam_format,
                                             &maf_format,       &blast6_format, &bed6_format};

}  // namespace

const output_format* format_for_display(int display_code) {
  // Formats without a -d value carry -1, so without this test a code of -1 would return
  // paf_format, the first such entry.
  if (display_code < 0) return nullptr;
  for (const output_format* f : format_table)
    if (f->display_code == display_code) return f;
  return nullptr;
}

const output_format* format_named(std::string_view name) {
  for (const output_format* f : format_table)
    if (name == f->name) return f;
  return nullptr;
}

std::string format_names() {
  std::string names;
  for (const output_format* f : format_table) {
    if (!names.empty()) names += ", ";
    names += f->name;
  }
  return names;
}

void write_track_line(format_context& c, int query_chunk) {
  c.out.format("track name=\"%s\" description=\"%s\"\n", c.settings.first.chunk_names[query_chunk].c_str(), "empty");
}

void write_cigar_runs(output_writer& out, const std::vector<column_run>& runs) {
  // The enumerator's value is itself printed as the letter, so column_op values must stay CIGAR
  // characters.
  for (const column_run& r : runs) out.format("%d%c", r.length, static_cast<char>(r.op));
}

void write_blast_evalue(output_writer& out, double evalue) {
  if (evalue < 1.0e-180)
    out.text("0.0", 3);
  else if (evalue < 0.0009)
    out.format("%.2e", evalue);
  else if (evalue < 0.1)
    out.format("%.3f", evalue);
  else if (evalue < 1.0)
    out.format("%.2f", evalue);
  else if (evalue < 10.0)
    out.format("%.1f", evalue);
  else
    out.format("%.0f", evalue);
}

void write_blast_bitscore(output_writer& out, double bitscore) {
  // The cast below drops the fraction: 99.95 passes the second test and prints as 99 after a
  // padding space, not as 100.
  if (bitscore > 99999.0)
    out.format("%.3e", bitscore);
  else if (bitscore > 99.9)
    out.format("%3ld", static_cast<long>(bitscore));
  else
    out.format("%4.1f", bitscore);
}

}  // namespace vesk

// The output formats, one file each, chosen once per run from one table. A format is a
// header writer, a record writer and, for formats that group their records under a line per
// first-file chunk, a hook called before the first record of each run of records of one
// first-file chunk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output/columns.h"
#include "output/display.h"
#include "output/psl.h"
#include "output/record_view.h"
#include "output/writer.h"

namespace vesk {

// What a format writes with: the writer, the run's settings, the records it will write (the
// first `count` of the list from `head`), and scratch space reused from one record to the
// next.
struct format_context {
  output_writer& out;
  const display_settings& settings;
  const MA* head = nullptr;
  int count = 0;
  std::vector<psl_block> psl_blocks;
  std::vector<column_run> columns;
  std::string text;
  std::vector<const MA*> primary_of_query;  // SAM: the primary record of each first-file chunk
};

struct output_format {
  const char* name;  // the format's own name, as --format takes it
  int display_code;  // its -d value; -1 for a format that only --format names
  void (*header)(format_context& c);  // null: no header
  void (*record)(format_context& c, const record_view& r);
  void (*query_chunk_begins)(format_context& c, int query_chunk);  // null: no per-chunk line
  // Names a format uses unless --names says otherwise: the first word of each header line, as
  // the readers of the field's formats expect, or the whole line, as the -d formats always did.
  bool first_word_names = false;
};

extern const output_format positions_format;  // -d 0
extern const output_format full_format;       // -d 1
extern const output_format tabular_format;    // -d 2, blast-like
extern const output_format light_format;      // -d 3
extern const output_format bed_format;        // -d 4
extern const output_format psl_format;        // -d 5
extern const output_format paf_format;
extern const output_format sam_format;
extern const output_format maf_format;
extern const output_format blast6_format;
extern const output_format bed6_format;

// The format of a -d value; null for a value without one.
const output_format* format_for_display(int display_code);
// The format of a name; null for a name without one.
const output_format* format_named(std::string_view name);
// Every format name, in table order, separated by ", ".
std::string format_names();

// The line that opens every record of the positions and full formats.
void write_positions_line(format_context& c, const record_view& r);
// The track line that BED and PSL write before each first-file chunk's records.
void write_track_line(format_context& c, int query_chunk);
// The runs as a CIGAR: each run's length and letter.
void write_cigar_runs(output_writer& out, const std::vector<column_run>& runs);
// An E-value and a bit score as blastn's tabular output prints them: the precision depends on
// the magnitude (0.0 below 1e-180, then 2.34e-56, 0.005, 0.43, 5.4, 12; bit scores 8.5, 38.2,
// then whole numbers cut toward zero above 99.9, and 1.443e+05 above 99999).
void write_blast_evalue(output_writer& out, double evalue);
void write_blast_bitscore(output_writer& out, double bitscore);

}  // namespace vesk

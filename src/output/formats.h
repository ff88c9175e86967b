// The output formats, one file each, chosen once per run from one table. A format is a
// header writer, a record writer and, for formats that group their records under a line per
// first-file chunk, a hook called before the first record of each run of records of one
// first-file chunk.
#pragma once

#include <vector>

#include "output/display.h"
#include "output/psl.h"
#include "output/record_view.h"
#include "output/writer.h"

namespace vesk {

// What a format writes with: the writer, the run's settings, and scratch space reused from
// one record to the next.
struct format_context {
  output_writer& out;
  const display_settings& settings;
  std::vector<psl_block> psl_blocks;
};

struct output_format {
  const char* name;  // the format's own name
  int display_code;  // its -d value
  void (*header)(format_context& c);  // null: no header
  void (*record)(format_context& c, const record_view& r);
  void (*query_chunk_begins)(format_context& c, int query_chunk);  // null: no per-chunk line
};

extern const output_format positions_format;  // -d 0
extern const output_format full_format;       // -d 1
extern const output_format tabular_format;    // -d 2, blast-like
extern const output_format light_format;      // -d 3
extern const output_format bed_format;        // -d 4
extern const output_format psl_format;        // -d 5

// The format of a -d value; null for a value without one.
const output_format* format_for_display(int display_code);

// The line that opens every record of the positions and full formats.
void write_positions_line(format_context& c, const record_view& r);
// The track line that BED and PSL write before each first-file chunk's records.
void write_track_line(format_context& c, int query_chunk);

}  // namespace vesk

#include "output/formats.h"

namespace vesk {

namespace {

const output_format* const format_table[] = {&positions_format, &full_format, &tabular_format,
                                             &light_format,     &bed_format,  &psl_format};

}  // namespace

const output_format* format_for_display(int display_code) {
  for (const output_format* f : format_table)
    if (f->display_code == display_code) return f;
  return nullptr;
}

void write_track_line(format_context& c, int query_chunk) {
  c.out.format("track name=\"%s\" description=\"%s\"\n", c.settings.first.chunk_names[query_chunk].c_str(), "empty");
}

}  // namespace vesk

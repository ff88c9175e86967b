/*
 * Walks the result list twice, first to count the records the limit allows, then to pass each one
 * to the chosen format's callbacks.
 */
#include "output/display.h"

#include "output/formats.h"
#include "output/overview.h"

namespace vesk {

void display(const display_settings& s, const MA* head, output_writer& out,
             std::vector<reported_alignment>* reported) {
  int count = 0;
  // Counted ahead because the context is built before the header callback runs: 5 records with
  // max_output 3 give 3.
  for (const MA* m = head; m && count < s.max_output; m = m->next) ++count;
  format_context c{out, s, head, count, {}, {}, {}, {}};
  if (s.format) {
    const output_format& f = *s.format;
    if (f.header) f.header(c);
    // The loop tests the limit only after writing a record, so a limit of 0 must be stopped here.
    if (head && s.max_output > 0) {
      int remembered_chunk = -1;
      int written = 0;
      for (const MA* m = head; m; m = m->next) {
        const record_view r = view_of(s, *m);
        // Fires on each change of chunk, not once per chunk: chunks 0, 0, 1, 0 in list order call
        // it three times.
        if (f.query_chunk_begins && m->query_chunk != remembered_chunk) f.query_chunk_begins(c, m->query_chunk);
        remembered_chunk = m->query_chunk;
        f.record(c, r);
        if (reported) reported->push_back(reported_of(r));
        if (++written == s.max_output) break;
      }
    }
  }
  out.flush();
}

}  // namespace vesk

// The display driver: writes the result list in the run's format through the checked writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sequences.h"
#include "output/writer.h"
#include "stats/scoring.h"

namespace vesk {

struct MA;
struct output_format;
struct reported_alignment;

// What the output of a run reads besides the records.
struct display_settings {
  const output_format* format = nullptr;  // the -d format, chosen once; null writes nothing
  int max_output = 1000000;               // -O: records written at most
  double K = 1.0;                         // Karlin-Altschul parameters of the E-values and bit scores
  double lambda = 1.0;
  bool selected_chunk = false;  // -S n: E-values over the selected chunk, not the whole first file
  sequence_view first;
  const std::uint8_t* first_reverse = nullptr;  // every first-file chunk reverse-complemented in place
  sequence_view second;
  alignment_scoring scoring{};  // the re-alignment of the gapped regions (full and PSL formats)
  // What SAM's @PG line records: the program's version and the command line as typed.
  const char* program_version = "";
  std::string command_line;
};

// Writes the format's header and then the first max_output records of the list, and hands
// the buffer to the stream. With `reported`, also appends there every record written, for the
// dot plot and the summary.
void display(const display_settings& s, const MA* head, output_writer& out,
             std::vector<reported_alignment>* reported = nullptr);

}  // namespace vesk

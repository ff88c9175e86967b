// The print-time view of an alignment record: every value a format prints that is not a field
// of the record, derived once per record, so that a format only turns values into text.
#pragma once

#include <cstdint>
#include <string>

#include "core/records.h"
#include "output/display.h"

namespace vesk {

struct record_view {
  const MA& m;
  int len1, len2;
  int size1;  // length of the record's first-file chunk
  int mismatches;
  double identity;
  double evalue;
  double bitscore;
  double codon_probability;
  char strand_letter;  // f or r
  char strand_sign;    // + or -
  const std::uint8_t* codes1;  // the record's first-file chunk on its strand
  const std::uint8_t* codes2;  // its second-file chunk
  const std::string& name1;
  const std::string& name2;
  int size2;  // length of the record's second-file chunk
  long long alignment_length;  // columns, as the BLAST-like format counts them
};

record_view view_of(const display_settings& s, const MA& m);

}  // namespace vesk

// The files a person asks for besides the alignments: the dot plot (--dotplot) and the summary
// (--summary). They are checked before the search, so that a long run does not end on a name
// that cannot be written, and written only once the alignments are.
#pragma once

#include <string>
#include <vector>

#include "core/params.h"
#include "output/overview.h"

namespace vesk {

// Each named file can be created or overwritten, is not one of the input files, and the two
// are not the same file; a command-line error otherwise. Creates and truncates nothing.
void check_overview_files(const parameter_record& p);

// Writes the dot plot and the summary of the reported alignments. Returns the error messages
// of the files that could not be written, empty when every write succeeded.
std::string write_overview_files(const overview_settings& s, const std::vector<reported_alignment>& reported);

}  // namespace vesk

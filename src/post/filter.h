// Filtering of a worker's alignments by score and trinucleotide entropy; the survivors get
// their statistics, entropy and mutual information.
#pragma once

#include <cstdint>

namespace vesk {

struct MA;
struct feature;

void filter_list(feature& f);
// 1 to drop the record, 0 to keep it.
int filter_test(feature& f, MA& m, const std::uint8_t* codes1, const std::uint8_t* codes2);
double trinuc_entropy(const int counts[64]);
double mutual_information(int* const* joint);

}  // namespace vesk

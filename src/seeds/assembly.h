// Hit assembly: every chain of tuples becomes zero or more alignment records through gap
// bridging, X-drop extension, the score threshold, the -O limit and the entropy filter.
#pragma once

#include <cstdint>

namespace vesk {

struct feature;
struct tuple;
struct tuple_list;

void FlushTupleLists(const std::uint8_t* first, int first_size, const std::uint8_t* second,
                     int second_size, feature& f);

// What the scan hands to the inner assembly thread: the scan position and the last tuple list
// as they stood when the thread was started.
struct closed_flush_task {
  feature* f;
  int scan_pos;
  tuple_list* last;
};
void FlushClosedTupleLists(const closed_flush_task& task);

int TupleListToMA(tuple_list& list, const std::uint8_t* first, int first_size,
                  const std::uint8_t* second, int second_size, feature& f);

double Entropy(const std::uint8_t* sequence, int start, int length, int k);
void CheckOutputLimit(feature& f, int score);
void RESOLVE_OVERLAPS(tuple& a, tuple& b, int diag_offset);

}  // namespace vesk

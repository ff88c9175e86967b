#include "output/overview.h"

#include "output/record_view.h"

namespace vesk {

reported_alignment reported_of(const record_view& r) {
  const MA& m = r.m;
  reported_alignment a{};
  a.query_chunk = m.query_chunk;
  a.subject_chunk = m.chunk;
  // A reverse record's first span is on the reverse complement of its record.
  a.begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  a.end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  a.begin2 = m.left2;
  a.end2 = m.right2;
  a.reverse = m.reverse != 0;
  a.identity = r.identity;
  a.length = r.alignment_length;
  return a;
}

}  // namespace vesk

// How the tests of every folder describe tuples and alignment records, defined once.
#pragma once

#include <ostream>
#include <vector>

namespace vesk_test {

// A tuple by where it starts on the first and on the second sequence, and its length: the
// way a test draws an alignment.
struct tuple_shape {
  int start1, start2, size;
  bool operator==(const tuple_shape&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const tuple_shape& t) {
  return o << "(" << t.start1 << ", " << t.start2 << ", size " << t.size << ")";
}

// A tuple as an alignment record stores it: its end on the second sequence, its diagonal
// (end2 - end1) and its size.
struct stored_tuple {
  int pos, diag, size;
  bool operator==(const stored_tuple&) const = default;
};

// An alignment record by its corners, score, stored tuples and second-file chunk: what the
// post-processing tests build records from and compare them with.
struct record_shape {
  int left1, left2, right1, right2, score;
  std::vector<stored_tuple> tuples;
  int chunk = 0;
  bool operator==(const record_shape&) const = default;
};

inline void PrintTo(const record_shape& r, std::ostream* os) {
  *os << "{chunk " << r.chunk << ", " << r.left1 << ".." << r.right1 << " / " << r.left2 << ".." << r.right2
      << ", score " << r.score << ", tuples";
  for (const stored_tuple& t : r.tuples) *os << " (" << t.pos << "," << t.diag << "," << t.size << ")";
  *os << "}";
}

}  // namespace vesk_test

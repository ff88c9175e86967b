// Shared pieces of the traceback tests: sequences as codes, a scoring scheme, and a sink that
// records every column it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/nucleotide.h"
#include "core/records.h"
#include "stats/scoring.h"
#include "stats/substitution.h"
#include "core/tables.h"
#include "support/codes.h"
#include "support/shapes.h"
#include "traceback/region_align.h"

namespace vesk_test {

// A matrix built from (match, transversion, transition, other); one per test, never freed
// before the test ends.
struct scoring_fixture {
  int** matrix;
  vesk::alignment_scoring sc;

  explicit scoring_fixture(int delta, int gap_open = -16, int gap_extend = -4,
                           std::vector<int> costs = {5, -4, -3, -4})
      : matrix(vesk::int_directtable(32, 32)), sc{matrix, gap_open, gap_extend, delta} {
    int max_abs = 0;
    vesk::build_matrix_from_costs(matrix, costs.data(), max_abs);
  }
  ~scoring_fixture() { std::free(matrix); }
  scoring_fixture(const scoring_fixture&) = delete;
  scoring_fixture& operator=(const scoring_fixture&) = delete;
};

struct column {
  char kind;  // 'p' pair, '1' first-sequence letter against a gap, '2' second-sequence letter
  std::uint8_t a;
  std::uint8_t b;
  int pos1;
  int pos2;
  int code;

  bool operator==(const column&) const = default;
};

struct tuple_call {
  int start1;
  int start2;
  int length;
  bool operator==(const tuple_call&) const = default;
};

struct recording_sink {
  std::vector<column> columns;
  std::vector<tuple_call> tuples;

  void pair(std::uint8_t a, std::uint8_t b, int pos1, int pos2, int code) {
    columns.push_back({'p', a, b, pos1, pos2, code});
  }
  void gap1(std::uint8_t a, int pos1, int code) { columns.push_back({'1', a, 0, pos1, -1, code}); }
  void gap2(std::uint8_t b, int pos2, int code) { columns.push_back({'2', 0, b, -1, pos2, code}); }
  void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2, int start1, int start2,
                 int length) {
    tuples.push_back({start1, start2, length});
    for (int k = 0; k < length; ++k)
      columns.push_back({'t', seq1[start1 + k], seq2[start2 + k], start1 + k, start2 + k, vesk::tb_pair});
  }

  // The codes as digits, in delivery order.
  std::string codes() const {
    std::string s;
    for (const column& c : columns) s += static_cast<char>('0' + c.code);
    return s;
  }
};

// Tuples are taken from one pool that lives as long as the process, as in the program (never
// destroyed, so that its blocks stay reachable to the leak checker).
inline vesk::record_pools& test_pools() {
  static vesk::record_pools* pools = new vesk::record_pools;
  return *pools;
}

// An MA record over the given corners whose tuples run from (start1, start2) for `size`
// letters; diag = end2 - end1, as in a record.
inline vesk::MA make_record(int left1, int left2, int right1, int right2,
                            const std::vector<tuple_shape>& tuples) {
  vesk::MA ma{};
  ma.left1 = left1;
  ma.left2 = left2;
  ma.right1 = right1;
  ma.right2 = right2;
  vesk::tuple** link = &ma.tuples;
  for (const tuple_shape& t : tuples) {
    const int end1 = t.start1 + t.size;
    const int end2 = t.start2 + t.size;
    *link = vesk::CreateTuple(test_pools(), end2, end2 - end1, t.size);
    link = &(*link)->next;
  }
  return ma;
}

}  // namespace vesk_test

// Shared pieces of the traceback tests: sequences as codes, a scoring scheme, and a sink that
// records every column it receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input/nucleotide.h"
#include "stats/scoring.h"
#include "stats/substitution.h"
#include "stats/tables.h"
#include "traceback/region_align.h"

namespace vesk_test {

inline std::vector<std::uint8_t> codes_of(const std::string& letters) {
  std::vector<std::uint8_t> out;
  out.reserve(letters.size());
  for (char ch : letters) out.push_back(static_cast<std::uint8_t>(vesk::letter_code[static_cast<unsigned char>(ch)]));
  return out;
}

// A matrix built from (match, transversion, transition, other); one per test, never freed
// before the test ends.
struct scoring_fixture {
  int** matrix;
  vesk::alignment_scoring sc;

  explicit scoring_fixture(int delta, int gap_open = -16, int gap_extend = -4,
                           std::vector<int> costs = {5, -4, -3, -4})
      : matrix(vesk::int_directtable(32, 32)), sc{matrix, gap_open, gap_extend, delta, 25} {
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

struct recording_sink {
  std::vector<column> columns;

  void pair(std::uint8_t a, std::uint8_t b, int pos1, int pos2, int code) {
    columns.push_back({'p', a, b, pos1, pos2, code});
  }
  void gap1(std::uint8_t a, int pos1, int code) { columns.push_back({'1', a, 0, pos1, -1, code}); }
  void gap2(std::uint8_t b, int pos2, int code) { columns.push_back({'2', 0, b, -1, pos2, code}); }
  void tuple_run(const std::uint8_t* seq1, const std::uint8_t* seq2, int start1, int start2,
                 int length) {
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

}  // namespace vesk_test

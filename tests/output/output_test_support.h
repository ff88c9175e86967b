// Shared pieces of the output tests: a captured output stream, sequences as codes, a small
// two-file setup of the run state, and records built from their tuples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "core/params.h"
#include "core/nucleotide.h"
#include "output/display.h"
#include "core/records.h"
#include "stats/substitution.h"
#include "core/tables.h"
#include "support/codes.h"

namespace vesk_test {

// Seeded pseudo-random ACGT letters.
inline std::string random_letters(unsigned& state, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) {
    state = state * 1103515245u + 12345u;
    s += "ACGT"[(state >> 16) & 3];
  }
  return s;
}

// The alignment output goes to a temporary file for the life of the object.
class captured_output {
 public:
  captured_output() : file_(std::tmpfile()) { vesk::gv.gv_output = file_; }
  ~captured_output() {
    vesk::gv.gv_output = nullptr;
    if (file_) std::fclose(file_);
  }
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;

  // Everything written so far.
  std::string text() {
    vesk::flush_output();
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) out.append(chunk, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* file_;
};

// The run state of a comparison of two files, each chunk given as letters, with the scoring
// of the default preset, lambda = ln 2 and K = 1: the bit score of a score S is S and its
// E-value is m n 2^-S.
class output_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_gp_ = vesk::gp;
    matrix_ = vesk::int_directtable(32, 32);
    int max_abs = 0;
    const int costs[4] = {5, -4, -3, -4};
    vesk::build_matrix_from_costs(matrix_, costs, max_abs);
    vesk::gp.gp_matrix = matrix_;
    vesk::gp.gp_gap_open = -16;
    vesk::gp.gp_gap_extend = -4;
    vesk::gp.gp_K = 1.0;
    vesk::gp.gp_lambda = std::log(2.0);
    vesk::gp.gp_select_chunk = 0;
    vesk::gp.gp_max_output = 1000000;
    vesk::gp.gp_display = 1;
    vesk::gv.gv_delta = 4;
  }
  void TearDown() override {
    vesk::gp = saved_gp_;
    std::free(matrix_);
    vesk::gv.gv_output = nullptr;
  }

  // First file: the chunks of `first`; second file: the chunks of `second`.
  void set_files(const std::vector<std::pair<std::string, std::string>>& first,
                 const std::vector<std::pair<std::string, std::string>>& second) {
    std::string all1, all_rev, all2;
    vesk::gv.gv_chunkname1.clear();
    vesk::gv.gv_chunksize1.clear();
    vesk::gv.gv_chunkstart1.clear();
    vesk::gv.gv_chunkname2.clear();
    vesk::gv.gv_chunksize2.clear();
    vesk::gv.gv_chunkstart2.clear();
    for (const auto& [name, letters] : first) {
      vesk::gv.gv_chunkname1.push_back(name);
      vesk::gv.gv_chunksize1.push_back(static_cast<int>(letters.size()));
      vesk::gv.gv_chunkstart1.push_back(static_cast<int>(all1.size()));
      all1 += letters;
      all_rev += reverse_complement(letters);  // each chunk reversed in place
    }
    for (const auto& [name, letters] : second) {
      vesk::gv.gv_chunkname2.push_back(name);
      vesk::gv.gv_chunksize2.push_back(static_cast<int>(letters.size()));
      vesk::gv.gv_chunkstart2.push_back(static_cast<int>(all2.size()));
      all2 += letters;
    }
    data1_ = codes_of(all1);
    data_rev_ = codes_of(all_rev);
    data2_ = codes_of(all2);
    vesk::gv.gv_data1 = data1_.data();
    vesk::gv.gv_data_rev = data_rev_.data();
    vesk::gv.gv_data2 = data2_.data();
    vesk::gv.gv_size1 = static_cast<int>(all1.size());
    vesk::gv.gv_size2 = static_cast<int>(all2.size());
    vesk::gv.gv_nbchunks1 = static_cast<int>(first.size());
    vesk::gv.gv_nbchunks2 = static_cast<int>(second.size());
  }

  // A record over the given tuples, each (begin1, begin2, length); the corners default to the
  // span of the tuples.
  struct tuple_span {
    int begin1, begin2, length;
  };
  vesk::MA* record(const std::vector<tuple_span>& tuples, int score, bool reverse = false, int query_chunk = 0,
                   int chunk = 0) {
    vesk::MA m{};
    vesk::tuple* last = nullptr;
    for (const tuple_span& t : tuples) {
      tuples_.push_back({nullptr, t.begin2 + t.length, (t.begin2 + t.length) - (t.begin1 + t.length), t.length});
      vesk::tuple* made = &tuples_.back();
      if (last)
        last->next = made;
      else
        m.tuples = made;
      last = made;
    }
    m.left1 = tuples.front().begin1;
    m.left2 = tuples.front().begin2;
    m.right1 = tuples.back().begin1 + tuples.back().length;
    m.right2 = tuples.back().begin2 + tuples.back().length;
    m.score = score;
    m.reverse = reverse ? 1 : 0;
    m.query_chunk = query_chunk;
    m.chunk = chunk;
    records_.push_back(m);
    return &records_.back();
  }

  // Links the records in the order given.
  static const vesk::MA* link(const std::vector<vesk::MA*>& list) {
    for (std::size_t i = 0; i + 1 < list.size(); ++i) list[i]->next = list[i + 1];
    if (!list.empty()) list.back()->next = nullptr;
    return list.empty() ? nullptr : list.front();
  }

  // The record's codes, as the display driver chooses them.
  static const std::uint8_t* first_codes(const vesk::MA& m) {
    return (m.reverse ? vesk::gv.gv_data_rev : vesk::gv.gv_data1) + vesk::gv.gv_chunkstart1[m.query_chunk];
  }
  static const std::uint8_t* second_codes(const vesk::MA& m) {
    return vesk::gv.gv_data2 + vesk::gv.gv_chunkstart2[m.chunk];
  }

 private:
  vesk::parameter_record saved_gp_;
  int** matrix_ = nullptr;
  std::vector<std::uint8_t> data1_, data_rev_, data2_;
  std::deque<vesk::tuple> tuples_;
  std::deque<vesk::MA> records_;
};

}  // namespace vesk_test

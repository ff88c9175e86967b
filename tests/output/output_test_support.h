// Shared pieces of the output tests: a captured output stream, sequences as codes, the output
// settings of a small two-file run, and records built from their tuples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "core/nucleotide.h"
#include "core/records.h"
#include "output/display.h"
#include "output/formats.h"
#include "output/overview.h"
#include "output/writer.h"
#include "support/codes.h"
#include "support/scoring.h"
#include "support/shapes.h"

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

// The alignment output goes to a temporary file, through a writer of its own, for the life
// of the object.
class captured_output {
 public:
  captured_output() : file_(std::tmpfile()), writer_(file_) {}
  ~captured_output() {
    if (file_) std::fclose(file_);
  }
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;

  vesk::output_writer& writer() { return writer_; }

  // Everything written so far.
  std::string text() {
    writer_.flush();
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
  vesk::output_writer writer_;
};

// The settings of the output of a comparison of two files, each chunk given as letters, with
// the scoring of the default preset, lambda = ln 2 and K = 1: the bit score of a score S is S
// and its E-value is m n 2^-S.
class output_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.format = vesk::format_for_display(1);
    settings.max_output = 1000000;
    settings.K = 1.0;
    settings.lambda = std::log(2.0);
    settings.selected_chunk = false;
    settings.scoring = {matrix_.rows(), -16, -4, 4};
  }

  // First file: the chunks of `first`; second file: the chunks of `second`.
  void set_files(const std::vector<std::pair<std::string, std::string>>& first,
                 const std::vector<std::pair<std::string, std::string>>& second) {
    std::string all1, all_rev, all2;
    first_file_ = file_tables{};
    second_file_ = file_tables{};
    for (const auto& [name, letters] : first) {
      first_file_.add(name, letters, all1);
      all_rev += reverse_complement(letters);  // each chunk reversed in place
    }
    for (const auto& [name, letters] : second) second_file_.add(name, letters, all2);
    data1_ = codes_of(all1);
    data_rev_ = codes_of(all_rev);
    data2_ = codes_of(all2);
    settings.first = first_file_.view(data1_);
    settings.first_reverse = data_rev_.data();
    settings.second = second_file_.view(data2_);
  }

  // A record over the given tuples; its corners are the span of the tuples.
  vesk::MA* record(const std::vector<tuple_shape>& tuples, int score, bool reverse = false, int query_chunk = 0,
                   int chunk = 0) {
    vesk::MA m{};
    vesk::tuple* last = nullptr;
    for (const tuple_shape& t : tuples) {
      tuples_.push_back({nullptr, t.start2 + t.size, (t.start2 + t.size) - (t.start1 + t.size), t.size});
      vesk::tuple* made = &tuples_.back();
      if (last)
        last->next = made;
      else
        m.tuples = made;
      last = made;
    }
    m.left1 = tuples.front().start1;
    m.left2 = tuples.front().start2;
    m.right1 = tuples.back().start1 + tuples.back().size;
    m.right2 = tuples.back().start2 + tuples.back().size;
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

  // What the dot plot and the summary read: the files of set_files, named one.fa and two.fa,
  // every record of the first one searched.
  vesk::overview_settings overview() const {
    vesk::overview_settings s;
    s.first = settings.first;
    s.second = settings.second;
    s.first_begin = 0;
    s.first_end = settings.first.nbchunks;
    s.first_file = "one.fa";
    s.second_file = "two.fa";
    return s;
  }

  // The record's codes, as the display driver chooses them.
  const std::uint8_t* first_codes(const vesk::MA& m) const {
    return (m.reverse ? settings.first_reverse : settings.first.codes) + settings.first.chunk_starts[m.query_chunk];
  }
  const std::uint8_t* second_codes(const vesk::MA& m) const { return settings.second.chunk(m.chunk); }

  vesk::display_settings settings;

 private:
  // The chunk tables of one file.
  struct file_tables {
    std::vector<std::string> names;
    std::vector<int> sizes, starts;
    void add(const std::string& name, const std::string& letters, std::string& all) {
      names.push_back(name);
      sizes.push_back(static_cast<int>(letters.size()));
      starts.push_back(static_cast<int>(all.size()));
      all += letters;
    }
    vesk::sequence_view view(const std::vector<std::uint8_t>& codes) const {
      return {codes.data(), static_cast<int>(codes.size()), static_cast<int>(sizes.size()), sizes.data(),
              starts.data(), names.data()};
    }
  };

  test_matrix matrix_;
  file_tables first_file_, second_file_;
  std::vector<std::uint8_t> data1_, data_rev_, data2_;
  std::deque<vesk::tuple> tuples_;
  std::deque<vesk::MA> records_;
};

}  // namespace vesk_test

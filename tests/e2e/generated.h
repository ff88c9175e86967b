// What the end-to-end tests of the limits make and read back: seeded random letters written as
// FASTA records, and the alignment lines of the tabular format (-d 2).
#pragma once

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vesk_test {

// Seeded random letters A, C, G, T.
inline std::string random_letters(std::mt19937& rng, std::size_t n) {
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// One FASTA record, its letters in lines of 80.
inline std::string fasta_record(const std::string& header, const std::string& letters) {
  std::string text = ">" + header + "\n";
  for (std::size_t at = 0; at < letters.size(); at += 80) text.append(letters, at, 80).push_back('\n');
  return text;
}

// One alignment line of the tabular format: query, subject, % identity, length, mismatches,
// gap openings, q. start, q. end, s. start, s. end, e-value, bit score, as printed.
struct tabular_alignment {
  std::vector<std::string> fields;

  const std::string& query() const { return fields[0]; }
  const std::string& subject() const { return fields[1]; }
  long number(std::size_t column) const { return std::strtol(fields[column].c_str(), nullptr, 10); }
  long q_start() const { return number(6); }
  long q_end() const { return number(7); }
  long s_start() const { return number(8); }
  long s_end() const { return number(9); }
};

inline std::vector<tabular_alignment> tabular_alignments(const std::string& out) {
  std::vector<tabular_alignment> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    tabular_alignment a;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) a.fields.push_back(cell);
    if (a.fields.size() == 12) lines.push_back(a);
  }
  return lines;
}

// The alignments of `query` against `subject` on the forward strand that hold a copy planted
// at first positions q_begin..q_end (1-based) and second positions from s_begin: on its
// diagonal, over the whole copy. A chance match at either end may lengthen them.
inline int planted_copies(const std::vector<tabular_alignment>& lines, const std::string& query,
                          const std::string& subject, long q_begin, long q_end, long s_begin) {
  int n = 0;
  for (const tabular_alignment& a : lines)
    n += a.query() == query && a.subject() == subject && a.q_start() <= q_begin && a.q_end() >= q_end &&
         a.s_start() - a.q_start() == s_begin - q_begin && a.s_end() > a.s_start();
  return n;
}

}  // namespace vesk_test

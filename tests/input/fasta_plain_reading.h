// A plain, line-by-line reading of the reader's rules, as a reference to compare the reader
// with: on random files in the unit tests, on the fuzzer's files in tests/fuzz. It models the
// files the reader accepts; the layout errors are the reader's own to find.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/nucleotide.h"

namespace vesk_test {

// The reader's warning for the first occurrence of an invalid byte.
inline std::string invalid_character_warning(const std::string& file_name, unsigned char c, std::size_t line,
                                             std::size_t column) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%2X", c);
  return "* Warning : file \"" + file_name + "\" : invalid character '" + std::string(1, static_cast<char>(c)) +
         "' (\"0x" + hex + "\") on line " + std::to_string(line) + ", column " + std::to_string(column) +
         " (ignored and not reported anymore on this file)\n";
}

// The reader's warning for letters before the first header line.
inline std::string letters_before_warning(const std::string& file_name, std::size_t count) {
  return "* Warning : \"" + std::to_string(count) + " letters stand before the first header line of " + file_name +
         ": they belong to no record but count in the composition\" \n";
}

struct reference_read {
  std::vector<std::uint8_t> codes;
  std::vector<std::string> names;
  std::vector<std::string> ids;  // the first word of each header line
  std::vector<int> sizes;
  std::array<int, 4> counts{};
  std::array<int, 64> trinuc{};
  std::string warnings;
};

// Every CR and every LF ends a line, a line whose first byte is a header character is a
// header; a UTF-8 byte-order mark that starts the file is not part of it. A record whose
// header line gives no name is the k-th "unnamed_<k>".
inline reference_read read_plainly(std::string_view text, const std::string& file_name) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string_view alphabet = vesk::gv_alphabet;
  auto code_of = [&](char c) { return static_cast<std::uint8_t>(alphabet.find(c)); };
  auto two_bits = [](char u) { return u == 'A' ? 0 : u == 'C' ? 1 : u == 'G' ? 2 : 3; };
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n' || c == '\r')
      lines.emplace_back();
    else
      lines.back().push_back(c);
  }
  struct record {
    std::string name;
    std::string id;
    std::string letters;
  };
  std::string before_headers;
  std::vector<record> records;
  bool reported[256] = {};
  reference_read r;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    if (!line.empty() && (line[0] == '>' || line[0] == '#' || line[0] == ':')) {
      std::string name = line.substr(1, 1024);
      const std::size_t word = name.find_first_not_of(" \t");
      const std::string id = word == std::string::npos ? "" : name.substr(word, name.find_first_of(" \t", word) - word);
      for (char& c : name)
        if (c == ' ' || c == '\t') c = '_';
      records.push_back({name, id, ""});
      continue;
    }
    std::string& sink = records.empty() ? before_headers : records.back().letters;
    for (std::size_t col = 0; col < line.size(); ++col) {
      const unsigned char c = static_cast<unsigned char>(line[col]);
      if (c != 0 && alphabet.find(static_cast<char>(c)) != std::string_view::npos) {
        sink.push_back(static_cast<char>(c));
      } else if (c != ' ' && c != '\t' && !reported[c]) {
        reported[c] = true;
        r.warnings += invalid_character_warning(file_name, c, l + 1, col + 1);
      }
    }
  }
  auto count = [&](const std::string& letters) {
    std::vector<int> run;
    for (char c : letters) {
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u != 'A' && u != 'C' && u != 'G' && u != 'T' && u != 'U') continue;
      ++r.counts[two_bits(u)];
      run.push_back(two_bits(u));
      const std::size_t n = run.size();
      if (n >= 3) ++r.trinuc[16 * run[n - 3] + 4 * run[n - 2] + run[n - 1]];
    }
  };
  count(before_headers);
  for (const record& rec : records) count(rec.letters);
  for (const record& rec : records) {
    if (rec.letters.empty()) continue;
    const std::string unnamed = "unnamed_" + std::to_string(r.names.size() + 1);
    r.names.push_back(rec.name.empty() ? unnamed : rec.name);
    r.ids.push_back(rec.id.empty() ? unnamed : rec.id);
    r.sizes.push_back(static_cast<int>(rec.letters.size()));
    for (char c : rec.letters) r.codes.push_back(code_of(c));
  }
  if (r.names.empty()) {
    r.names = {file_name.substr(0, 1024)};
    r.ids = r.names;
    r.sizes = {static_cast<int>(before_headers.size())};
    for (char c : before_headers) r.codes.push_back(code_of(c));
  } else if (!before_headers.empty()) {
    r.warnings += letters_before_warning(file_name, before_headers.size());
  }
  return r;
}

}  // namespace vesk_test

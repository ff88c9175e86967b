// Tab-separated text as rows of cells, empty cells kept.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace vesk_test {

// Splits text into lines and each line at its tabs. The piece after the last tab is kept too, so
// an empty line gives one empty cell, while a final newline adds no row.
inline std::vector<std::vector<std::string>> tab_separated_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace vesk_test

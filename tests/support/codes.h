// Helpers that tests of every folder share: nucleotide codes spelled as letters and the
// letters of the other strand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/nucleotide.h"

namespace vesk_test {

inline std::vector<std::uint8_t> codes_of(std::string_view letters) {
  std::vector<std::uint8_t> codes;
  codes.reserve(letters.size());
  for (char c : letters) codes.push_back(static_cast<std::uint8_t>(vesk::letter_code[static_cast<unsigned char>(c)]));
  return codes;
}

// Letters of the other strand, read in its own direction (A C G T in either case).
inline std::string reverse_complement(const std::string& s) {
  std::string out(s.rbegin(), s.rend());
  for (char& ch : out) {
    switch (ch) {
      case 'A': ch = 'T'; break;
      case 'C': ch = 'G'; break;
      case 'G': ch = 'C'; break;
      case 'T': ch = 'A'; break;
      case 'a': ch = 't'; break;
      case 'c': ch = 'g'; break;
      case 'g': ch = 'c'; break;
      case 't': ch = 'a'; break;
      default: break;
    }
  }
  return out;
}

}  // namespace vesk_test

// Helpers that tests of every folder share: nucleotide codes spelled as letters, the letters
// of the other strand, and sequences made for a test: seeded random letters and every
// triplet once.
#pragma once

#include <cstdint>
#include <random>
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

// Seeded random letters A, C, G, T.
inline std::string random_acgt(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "ACGT"[rng() % 4];
  return s;
}

// A linear de Bruijn sequence of order 3 over ACGT: 66 letters in which each of the 64
// triplets occurs exactly once (the Lyndon words of length dividing 3, in lexicographic
// order, then the first two letters again).
inline std::string every_triplet_once() {
  const char letters[] = "ACGT";
  std::vector<int> a(4 * 3, 0);
  std::string cyclic;
  auto generate = [&](auto&& self, int t, int p) -> void {
    if (t > 3) {
      if (3 % p == 0)
        for (int j = 1; j <= p; ++j) cyclic += letters[a[j]];
      return;
    }
    a[t] = a[t - p];
    self(self, t + 1, p);
    for (int j = a[t - p] + 1; j < 4; ++j) {
      a[t] = j;
      self(self, t + 1, t);
    }
  };
  generate(generate, 1, 1);
  return cyclic + cyclic.substr(0, 2);
}

}  // namespace vesk_test

/*
 * Checks that the nucleotide lookup tables agree with each other: bytes map to codes by their
 * place in the alphabet, and codes map to bits, a mask flag and a complement. The first two tests
 * derive their expectations from the alphabet and the offset of 16 between the cases, while the
 * last one compares with a table written out by hand.
 */
#include "core/nucleotide.h"

#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

namespace vesk {
namespace {

constexpr std::string_view upper = "ACGTRYNUKWSMVHDB";

TEST(nucleotide_tables, letter_code_is_the_index_in_the_alphabet) {
  const std::string_view alphabet = gv_alphabet;
  ASSERT_EQ(alphabet.size(), 32u);
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    // Byte 0 is kept out of the search and must map to -1, like any byte absent from the alphabet.
    const std::size_t at = byte == 0 ? std::string_view::npos : alphabet.find(static_cast<char>(byte));
    EXPECT_EQ(letter_code[byte], at == std::string_view::npos ? -1 : static_cast<int>(at));
  }
}

TEST(nucleotide_tables, lower_case_is_upper_case_plus_16) {
  for (int code = 0; code < 16; ++code) {
    SCOPED_TRACE(upper[code]);
    EXPECT_EQ(gv_alphabet[code + 16], gv_alphabet[code] - 'A' + 'a');
    EXPECT_EQ(gv_code2bits[code + 16], gv_code2bits[code]);
    EXPECT_EQ(gv_masked[code + 16], gv_masked[code]);
    // Complementing keeps the case: A gives T, so a has to give t, again 16 higher.
    EXPECT_EQ(gv_complement[code + 16], gv_complement[code] + 16);
  }
}

struct letter_case {
  char letter;
  int bits;
  int masked;
  char complement;
};

// R and Y are ambiguous yet unmasked, and share their bits with A and C.
const letter_case letters[] = {
    {'A', 0, 0, 'T'}, {'C', 1, 0, 'G'}, {'G', 2, 0, 'C'}, {'T', 3, 0, 'A'}, {'R', 0, 0, 'Y'}, {'Y', 1, 0, 'R'},
    {'N', 0, 1, 'N'}, {'U', 3, 0, 'A'}, {'K', 0, 1, 'M'}, {'W', 0, 1, 'W'}, {'S', 0, 1, 'S'}, {'M', 0, 1, 'K'},
    {'V', 0, 1, 'B'}, {'H', 0, 1, 'D'}, {'D', 0, 1, 'H'}, {'B', 0, 1, 'V'},
};

TEST(nucleotide_tables, bits_mask_and_complement_of_each_letter) {
  for (const letter_case& c : letters) {
    SCOPED_TRACE(c.letter);
    const int code = letter_code[static_cast<unsigned char>(c.letter)];
    ASSERT_GE(code, 0);
    EXPECT_EQ(gv_code2bits[code], c.bits);
    EXPECT_EQ(gv_masked[code], c.masked);
    EXPECT_EQ(gv_alphabet[gv_complement[code]], c.complement);
    // Complementing twice gives the letter back, except for U, whose complement is A.
    if (c.letter != 'U') {
      EXPECT_EQ(gv_complement[gv_complement[code]], code);
    }
  }
  EXPECT_EQ(letter_code['U'], code_U);
  EXPECT_EQ(letter_code['u'], code_u);
  EXPECT_EQ(letter_code['N'], code_N);
  EXPECT_EQ(letter_code['n'], code_n);
}

}  // namespace
}  // namespace vesk

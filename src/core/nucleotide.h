// The nucleotide code of the whole program: a byte 0 to 31, the index of a letter in
// gv_alphabet. Upper-case letters are 0 to 15; a lower-case letter is its upper-case code
// plus 16, so that the case survives for masking (-l) and display.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr char gv_alphabet[] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

// 2-bit value of a code for seed keys and triplets: A 0, C 1, G 2, T 3, U as T, R as A,
// Y as C, every other ambiguity code as A.
extern const int gv_code2bits[32];
// IUPAC complement; lower case complements to lower case.
extern const std::uint8_t gv_complement[32];
// 1 for a code that may not take part in a seed: N and the ambiguity codes K W S M V H D B,
// in both cases. Never written: a run that masks lower case (-l) derives its own table from
// this one (seeds/seed_pattern.h).
extern const int gv_masked[32];

// Code of an input byte, or -1 when the byte is not one of the 32 alphabet letters.
extern const std::int8_t letter_code[256];

inline constexpr int code_N = 6;
inline constexpr int code_U = 7;
inline constexpr int code_n = 22;
inline constexpr int code_u = 23;

}  // namespace vesk

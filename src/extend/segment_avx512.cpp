#include "extend/segment_avx512.h"

#include <cstdint>

#include "extend/avx512_intrinsics.h"

namespace vesk {

namespace {

int plain_block(const int* cells, const std::uint8_t* first, const std::uint8_t* second, int count) {
  int score = 0;
  for (int i = 0; i < count; ++i) score += cells[second[i] * 32 + first[i]];
  return score;
}

}  // namespace

#if defined(__x86_64__)

namespace {

// The letters of a block of `count` pairs (at most 16), read without passing the last.
VESK_AVX512 inline __m512i letters(const std::uint8_t* p, int count) {
  return _mm512_maskz_loadu_epi8((__mmask64{1} << count) - 1, p);
}

}  // namespace

VESK_AVX512 int segment_score_avx512(const int* cells, const std::uint8_t* first, const std::uint8_t* second,
                                     int n) {
  if (n < 1) return 0;
  // Lane 4 s + f: the score of second-sequence base s against first-sequence base f; the four
  // bases are codes 0 to 3, and a row's first four cells lie side by side.
  __m512i bases = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)));
  bases = _mm512_inserti32x4(bases, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 32)), 1);
  bases = _mm512_inserti32x4(bases, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 64)), 2);
  bases = _mm512_inserti32x4(bases, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + 96)), 3);
  const __m512i largest_base = _mm512_set1_epi8(3);

  // Scores that fit a byte (those of every matrix the costs build) are looked up 64 pairs at
  // a time, biased by 128 so that the sum of absolute differences with zero adds them up.
  const __mmask16 fits = _mm512_cmpge_epi32_mask(bases, _mm512_set1_epi32(-128)) &
                         _mm512_cmple_epi32_mask(bases, _mm512_set1_epi32(127));
  if (fits == 0xffff) {
    const __m512i table = _mm512_broadcast_i32x4(_mm512_cvtepi32_epi8(_mm512_add_epi32(bases, _mm512_set1_epi32(128))));
    __m512i sums = _mm512_setzero_si512();
    int other = 0, biased = 0;
    for (int i = 0; i < n; i += 64) {
      const int count = n - i < 64 ? n - i : 64;
      const __mmask64 live = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
      const __m512i f = _mm512_maskz_loadu_epi8(live, first + i);
      const __m512i s = _mm512_maskz_loadu_epi8(live, second + i);
      if (_mm512_cmpgt_epu8_mask(_mm512_or_si512(f, s), largest_base)) {
        other += plain_block(cells, first + i, second + i, count);
        continue;
      }
      const __m512i index = _mm512_add_epi8(_mm512_slli_epi16(s, 2), f);  // s < 4: no carry between bytes
      const __m512i scores = _mm512_maskz_shuffle_epi8(live, table, index);
      sums = _mm512_add_epi64(sums, _mm512_sad_epu8(scores, _mm512_setzero_si512()));
      biased += count;
    }
    return static_cast<int>(_mm512_reduce_add_epi64(sums)) - 128 * biased + other;
  }

  __m512i sums = _mm512_setzero_si512();
  int other = 0;  // the blocks scored pair by pair
  for (int i = 0; i < n; i += 16) {
    const int count = n - i < 16 ? n - i : 16;
    const __m512i f = letters(first + i, count);
    const __m512i s = letters(second + i, count);
    if (_mm512_cmpgt_epu8_mask(_mm512_or_si512(f, s), largest_base)) {
      other += plain_block(cells, first + i, second + i, count);
      continue;
    }
    const __m512i index = _mm512_add_epi8(_mm512_slli_epi16(s, 2), f);  // s < 4: no carry between bytes
    const __m512i scores = _mm512_permutexvar_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(index)), bases);
    sums = _mm512_mask_add_epi32(sums, static_cast<__mmask16>((1u << count) - 1u), sums, scores);
  }
  return _mm512_reduce_add_epi32(sums) + other;
}

#else

int segment_score_avx512(const int* cells, const std::uint8_t* first, const std::uint8_t* second, int n) {
  return n < 1 ? 0 : plain_block(cells, first, second, n);
}

#endif

}  // namespace vesk

// The intrinsics of the 512-bit kernels, for their source files only.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12's AVX-512 intrinsics pass _mm512_undefined_epi32() as the unused merge source of
// their unmasked forms, which -Wmaybe-uninitialized reports at every use once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

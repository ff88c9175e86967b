// What the 512-bit kernels share: whether the processor runs them, and the attribute that
// compiles a function for them. A kernel is chosen when the program runs, so that one binary
// serves processors with and without AVX-512.
#pragma once

#if defined(__x86_64__)
#define VESK_AVX512 __attribute__((target("avx512f,avx512bw")))
#endif

namespace vesk {

// True when the processor has AVX-512 F and BW; asked once.
inline bool avx512_available() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return available;
#else
  return false;
#endif
}

}  // namespace vesk

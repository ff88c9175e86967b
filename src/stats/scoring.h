// The scoring scheme that the extension and traceback kernels read, handed to them by the
// stage that calls them, so that they never read process-wide state.
#pragma once

namespace vesk {

// Minus infinity of every dynamic programme: far enough from INT_MIN that adding a few
// costs to it never wraps.
inline constexpr int minus_infinity = -1056964608;

struct alignment_scoring {
  int* const* matrix;  // 32 x 32, [first-sequence code][second-sequence code]
  int gap_open;        // 0 or negative
  int gap_extend;      // 0 or negative
  int delta;           // band half-width: the largest diagonal shift allowed by indels
};

}  // namespace vesk

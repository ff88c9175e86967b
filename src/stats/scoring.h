// The scoring scheme that the extension and traceback kernels read: taken once from the
// parameter record and handed to them, so that they never read process-wide state.
#pragma once

#include "core/params.h"

namespace vesk {

struct alignment_scoring {
  int* const* matrix;  // 32 x 32, [first-sequence code][second-sequence code]
  int gap_open;        // 0 or negative
  int gap_extend;      // 0 or negative
  int delta;           // band half-width: the largest diagonal shift allowed by indels
  int xdrop;
};

inline alignment_scoring current_scoring() {
  return {gp.gp_matrix, gp.gp_gap_open, gp.gp_gap_extend, gv.gv_delta, gp.gp_xdrop};
}

}  // namespace vesk

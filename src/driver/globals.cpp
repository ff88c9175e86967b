#include "driver/globals.h"

#include <cstdlib>
#include <new>

#include "core/feature.h"
#include "stats/substitution.h"

namespace vesk {

parameter_record gp;
run_state_record gv;

void reset_records() {
  std::free(gp.gp_matrix);
  release_word_probabilities(gv.gv_word_prob);
  for (feature*& f : gv.gv_feature) {
    if (!f) continue;
    std::free(f->tri_joint);
    delete f;
  }
  gp = parameter_record{};
  // The mutexes make the record neither copyable nor assignable: it is made anew in place.
  gv.~run_state_record();
  ::new (&gv) run_state_record();
}

}  // namespace vesk

#include "core/feature.h"

#include <memory>
#include <new>

#include "core/messages.h"
#include "core/tables.h"

namespace vesk {

void initialise_aligment(int size, feature& f) {
  try {
    // Left unfilled (see work_rows): the extensions write every cell of their band before
    // they read it.
    f.buffer01.count = static_cast<std::size_t>(size) + 1;
    f.buffer01.cells = std::make_unique_for_overwrite<int[]>(f.buffer01.count);
  } catch (const std::bad_alloc&) {
    allocation_failure("feature->buffer01", "initialise_aligment()");
  }
}

void CreateCountMA(feature& f) {
  try {
    f.MAcount.assign(32, 0);
  } catch (const std::bad_alloc&) {
    allocation_failure("f->MAcount", "CreateCountMA()");
  }
}

void InitFeature(feature*& destination) {
  feature* f = new (std::nothrow) feature;
  if (!f) allocation_failure("feature", "InitFeature()");
  initialise_aligment(4194304, *f);
  CreateCountMA(*f);
  f->tri_joint = int_directtable(64, 64);
  destination = f;
}

}  // namespace vesk

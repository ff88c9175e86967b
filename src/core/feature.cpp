#include "core/feature.h"

#include <chrono>
#include <ctime>
#include <new>

#include "core/messages.h"
#include "core/tables.h"

namespace vesk {

void initialise_aligment(int size, feature& f) {
  try {
    // The resize fills the rows with zeros once per record; nothing relies on it, since the
    // extensions write every cell of their band before they read it.
    f.buffer01.resize(static_cast<std::size_t>(size) + 1);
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

namespace {

constexpr std::int64_t reading_interval_ns = 1000000;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void charge_time(feature& f, std::int64_t& phase, bool settle) {
  const std::int64_t now_ns = steady_ns();
  if (!settle && now_ns - f.clock_read_ns < reading_interval_ns) return;
  const std::int64_t now = static_cast<std::int64_t>(std::clock());
  phase += now - f.clock_mark;
  f.clock_mark = now;
  f.clock_read_ns = now_ns;
}

void restart_time(feature& f) {
  const std::int64_t now_ns = steady_ns();
  if (now_ns - f.clock_read_ns < reading_interval_ns) return;
  f.clock_mark = static_cast<std::int64_t>(std::clock());
  f.clock_read_ns = now_ns;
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

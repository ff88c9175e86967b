/*
 * Sets up a worker's record and keeps its phase clock. InitFeature sets the limit of the extension
 * rows, then makes the first rows, the counters and the joint table. Timing rests on two marks in
 * the record, the thread's processor clock and the steady clock. charge_time and restart_time look
 * at the steady one first and move both together, so start_clock must have run on the thread that
 * charges.
 */
#include "core/feature.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <time.h>
#include <new>

#include "core/messages.h"
#include "core/tables.h"

namespace vesk {

void initialise_aligment(int size, feature& f) {
  f.buffer01_limit = static_cast<std::size_t>(size) + 1;
  // Room for the bands of the usual deltas; the rows grow when a wider band comes.
  extension_rows(f, std::min<std::size_t>(f.buffer01_limit, 4096));
}

int* extension_rows(feature& f, std::size_t cells) {
  // Growth at least doubles: with 4096 ints held, a request for 5000 gives 8192 and one for 10000
  // gives 10000.
  if (f.buffer01.size() < cells) {
    try {
      // Nothing relies on the zeros: the extensions write every cell of their band before
      // they read it.
      f.buffer01.resize(std::max(cells, 2 * f.buffer01.size()));
    } catch (const std::bad_alloc&) {
      allocation_failure("feature->buffer01", "initialise_aligment()");
    }
  }
  return f.buffer01.data();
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

std::int64_t thread_clock() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // POSIX fixes CLOCKS_PER_SEC at 1000000, so the divisor is 1000: 2 s and 5000 ns give 2000005.
  return (static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec) / (1000000000 / CLOCKS_PER_SEC);
}

void start_clock(feature& f) {
  f.clock_mark = thread_clock();
  f.clock_read_ns = steady_ns();
}

void charge_time(feature& f, std::int64_t& phase, bool settle) {
  const std::int64_t now_ns = steady_ns();
  // Both marks stay put here, so the skipped time remains in the difference taken at the next
  // reading.
  if (!settle && now_ns - f.clock_read_ns < reading_interval_ns) return;
  const std::int64_t now = thread_clock();
  phase += now - f.clock_mark;
  f.clock_mark = now;
  f.clock_read_ns = now_ns;
}

void restart_time(feature& f) {
  const std::int64_t now_ns = steady_ns();
  if (now_ns - f.clock_read_ns < reading_interval_ns) return;
  f.clock_mark = thread_clock();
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

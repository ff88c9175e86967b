#include "seeds/scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <new>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"
#include "extend/xdrop.h"
#include "seeds/assembly.h"
#include "seeds/key_list.h"

namespace vesk {

namespace {

// Positions between two hand-offs to the inner assembly thread.
constexpr int handoff_period = 16384;

// The three scans differ only in which hits they keep, in the range of diagonals a hit of the
// current window can lie on, and in the limit of the single-hit test. Everything else is one
// loop, instantiated once per variant so that none of these choices is tested per hit.
enum class variant { general, self, self_reverse };

struct scan_tables {
  int mask = 0;
  std::vector<int> last_tuple_pos_with_diag;
  std::vector<tuple*> last_tuple_ptr_with_diag;
  // Diagonals whose entries changed since the last reset. The tables are sized to the whole
  // live range, so resetting only these is what keeps many small scanned chunks cheap; past
  // an eighth of the table a full reset is cheaper.
  std::vector<int> touched;

  void reset() {
    if (touched.size() > last_tuple_pos_with_diag.size() / 8) {
      std::fill(last_tuple_pos_with_diag.begin(), last_tuple_pos_with_diag.end(), -1);
      std::fill(last_tuple_ptr_with_diag.begin(), last_tuple_ptr_with_diag.end(), nullptr);
    } else {
      for (int d : touched) {
        last_tuple_pos_with_diag[d] = -1;
        last_tuple_ptr_with_diag[d] = nullptr;
      }
    }
    touched.clear();
  }
};

int diagonal_mask(const search_settings& s, int indexed_size) {
  // Wide enough for every diagonal that can be live at once: the indexed length plus the
  // reach of a chain and the hand-off period.
  long long needed = static_cast<long long>(s.rho) + s.scoring.delta + 16388 + indexed_size;
  long long mask = 1;
  while (mask <= needed) mask = mask * 2 + 1;
  return static_cast<int>(mask);
}

void allocate_tables(const search_settings& s, scan_tables& t, int indexed_size) {
  t.mask = diagonal_mask(s, indexed_size);
  std::size_t n = static_cast<std::size_t>(t.mask) + 1;
  try {
    t.last_tuple_pos_with_diag.assign(n, -1);
  } catch (const std::bad_alloc&) {
    allocation_failure("last_tuple_pos_with_diag", "errmessage()");
  }
  try {
    t.last_tuple_ptr_with_diag.assign(n, nullptr);
  } catch (const std::bad_alloc&) {
    allocation_failure("last_tuple_ptr_with_diag", "errmessage()");
  }
}

std::int64_t charge(feature& f, std::int64_t& phase) {
  std::int64_t now = static_cast<std::int64_t>(std::clock());
  phase += now - f.clock_mark;
  f.clock_mark = now;
  return now;
}

// Everything one scan of one scanned sequence (or chunk) reads.
struct scan_context {
  const std::uint8_t* indexed;
  int indexed_size;
  const std::uint8_t* scanned;
  int scanned_size;
  int progress_offset;  // added to pos for the progress dots
  int progress_total;
};

// The settings the per-hit work reads are copied into the scanner, so that the hot loop reads
// them as it reads its own tables.
class scanner {
 public:
  scanner(const search_settings& s, feature& f, scan_tables& tables, const std::vector<key_list>& keys)
      : s_(s),
        f_(f),
        t_(tables),
        seeds_(s.seeds),
        keys_(keys),
        delta_shift_(s.delta_shift.data()),
        delta_(s.scoring.delta),
        rho_(s.rho),
        tandem_(s.tandem),
        min_span_(s.min_span),
        single_hit_mode_(s.hit_criterion == 1) {}

  template <variant V>
  void scan(const scan_context& c);

 private:
  template <variant V>
  void handle_hit(const scan_context& c, int Q, int P, int S);
  void single_hit(const scan_context& c, int Q, int P, int R);
  void handoff(const scan_context& c);
  void finish(const scan_context& c);

  void set_last(int R, int end, tuple* t) {
    int slot = R & t_.mask;
    if (t_.last_tuple_pos_with_diag[slot] < 0) t_.touched.push_back(slot);
    t_.last_tuple_pos_with_diag[slot] = end;
    t_.last_tuple_ptr_with_diag[slot] = t;
  }
  void append_list(tuple* head) {
    tuple_list* tl = create_scan_tuple_list(f_.pools, head);
    f_.tl_last->next = tl;
    f_.tl_last = tl;
  }

  const search_settings& s_;
  feature& f_;
  scan_tables& t_;
  const std::vector<compiled_seed>& seeds_;
  const std::vector<key_list>& keys_;
  const int* const delta_shift_;
  const int delta_;
  const int rho_;
  const int tandem_;
  const int min_span_;
  const bool single_hit_mode_;
  // The threshold the single-hit test compares against. The inner thread may raise the
  // feature's threshold (-O) at any moment; taking it only when that thread has been joined
  // keeps the result independent of thread timing.
  int single_hit_threshold_ = 0;
};

template <variant V>
void scanner::scan(const scan_context& c) {
  const int E = c.scanned_size;
  const int patterns = static_cast<int>(seeds_.size());
  single_hit_threshold_ = f_.threshold.load();

  // Each window costs three dependent reads at random places: the key's offset in `first`,
  // its run in `listcompress`, and the diagonal table entry of every hit. The loop runs a
  // software pipeline over positions so that these misses overlap: the key of a window is
  // computed key_ahead positions early and its offset fetched, its run is fetched
  // run_ahead positions early, and the table entries of its hits table_ahead positions early.
  constexpr int key_ahead = 12, run_ahead = 6, table_ahead = 2, ring = 16;
  static_assert(key_ahead < ring);
  std::vector<std::array<int, ring>> keys(patterns);
  auto key_at = [&](int k, int p) {
    const compiled_seed& seed = seeds_[k];
    return p <= E - seed.span ? seed_key(c.scanned, p, seed) : -1;
  };
  for (int k = 0; k < patterns; ++k)
    for (int p = 0; p < key_ahead && p < E; ++p) keys[k][p % ring] = key_at(k, p);
  const int* last_tuple_pos = t_.last_tuple_pos_with_diag.data();
  tuple* const* last_tuple_ptr = t_.last_tuple_ptr_with_diag.data();
  const int delta = delta_;

  for (int pos = 0; pos < E; ++pos) {
    f_.pos = pos;
    for (int k = 0; k < patterns; ++k) {
      const key_list& kl = keys_[k];
      std::array<int, ring>& kr = keys[k];
      if (pos + key_ahead < E) {
        int ahead = key_at(k, pos + key_ahead);
        kr[(pos + key_ahead) % ring] = ahead;
        if (ahead >= 0) __builtin_prefetch(kl.first.data() + ahead);
      }
      if (pos + run_ahead < E) {
        int ahead = kr[(pos + run_ahead) % ring];
        if (ahead >= 0) __builtin_prefetch(kl.listcompress.data() + kl.first[ahead]);
      }
      if (pos + table_ahead < E) {
        int ahead = kr[(pos + table_ahead) % ring];
        if (ahead >= 0) {
          const int base = f_.diag_offset + pos + table_ahead + seeds_[k].span;
          const int* q = kl.listcompress.data() + kl.first[ahead];
          const int* q_end = kl.listcompress.data() + std::min(kl.first[ahead + 1], kl.first[ahead] + 16);
          for (; q < q_end; ++q) {
            // The neighbour search reads up to delta entries on either side of the diagonal;
            // the hit then writes both tables at the diagonal itself.
            const int R = base - *q;
            __builtin_prefetch(last_tuple_pos + ((R - delta) & t_.mask), 1);
            __builtin_prefetch(last_tuple_pos + ((R + delta) & t_.mask), 1);
            __builtin_prefetch(last_tuple_ptr + (R & t_.mask), 1);
          }
        }
      }

      const int key = kr[pos % ring];
      if (key < 0) continue;
      const int S = seeds_[k].span;
      const int P = pos + S;
      const int* q = kl.listcompress.data() + kl.first[key];
      const int* q_end = kl.listcompress.data() + kl.first[key + 1];
      for (; q < q_end; ++q) {
        int Q = *q;
        // Positions are ascending, so the self scans stop at the first pair they exclude.
        if constexpr (V == variant::self) {
          if (!(Q < P - tandem_)) break;
        } else if constexpr (V == variant::self_reverse) {
          if (!(Q < c.indexed_size - P)) break;
        }
        handle_hit<V>(c, Q, P, S);
      }
    }
    if (pos % handoff_period == 0) handoff(c);
  }
  finish(c);
}

template <variant V>
void scanner::handle_hit(const scan_context& c, int Q, int P, int S) {
  const int rho = rho_;
  const int pos = f_.pos;
  const int R = f_.diag_offset + P - Q;

  // The diagonals that can hold a hit of this window.
  int lo, hi;
  if constexpr (V == variant::self) {
    lo = 0;
    hi = pos;
  } else {
    lo = P;
    hi = f_.diag_offset + pos;
  }

  int found = -1, Y = -1;
  const int shifts = 2 * delta_ + 1;
  for (int i = 0; i < shifts; ++i) {
    int g = R;
    if (i > 0) g = std::clamp(R + delta_shift_[i], lo, hi);
    int y = t_.last_tuple_pos_with_diag[g & t_.mask];
    if (y >= 0 && y >= P - rho && y - g >= P - R - rho) {
      found = g;
      Y = y;
      break;
    }
  }

  if (found >= 0) {
    tuple* t = t_.last_tuple_ptr_with_diag[found & t_.mask];
    if (!t) {
      // The earlier hit was only recorded: it becomes the first tuple of a new chain. Its
      // pattern is not kept, so it gets the smallest span.
      t = CreateTuple(f_.pools, Y, found, min_span_);
      append_list(t);
      t_.last_tuple_ptr_with_diag[found & t_.mask] = t;
      ++f_.chains_built;
    }
    tuple* last = t;
    for (tuple* u = t; u; u = u->next) {
      last = u;
      if (u->diag == R && P - u->pos <= S + 1) {
        if (P - u->pos < 0) return;  // behind the end of its tuple: ignored
        u->size += P - u->pos;
        store_pos(*u, P);
        // u now ends at the diagonal's last end, so it becomes the diagonal's last tuple. A
        // pointer left on an older tuple could outlive that tuple's chain, which the inner
        // thread may assemble and release meanwhile.
        set_last(R, P, u);
        ++f_.single_hits;
        return;
      }
    }
    tuple* n = CreateTuple(f_.pools, P, R, S);
    store_next(*last, n);
    set_last(R, P, n);
    ++f_.single_hits;
    return;
  }

  const int own = t_.last_tuple_pos_with_diag[R & t_.mask];
  const int limit = V == variant::general ? P - rho : pos - rho;
  if (single_hit_mode_ && (own < 0 || own < limit))
    single_hit(c, Q, P, R);
  else
    set_last(R, P, nullptr);
  ++f_.single_hits;
}

void scanner::single_hit(const scan_context& c, int Q, int P, int R) {
  // Ungapped extension both ways from the hit's end: (Q, P) on the indexed and the scanned
  // chunk. Only the scanned-chunk ends of the best walks are kept.
  int best_right = 0, right1 = Q, H = P;
  ExtendRightUngapped(s_.scoring, c.indexed, Q, c.indexed_size - Q, c.scanned, P, c.scanned_size - P, s_.xdrop,
                      best_right, right1, H);
  int best_left = 0, left1 = Q, B = P;
  ExtendLeftUngapped(s_.scoring, c.indexed, Q, Q, c.scanned, P, P, s_.xdrop, best_left, left1, B);

  ++f_.single_hit_tests;
  if (best_right + best_left > single_hit_threshold_) {
    ++f_.single_hit_exts;
    ++f_.chains_built;
    tuple* t = CreateTuple(f_.pools, H, R, H - B);
    set_last(R, H, t);
    append_list(t);
  } else {
    set_last(R, P, nullptr);
  }
}

void scanner::handoff(const scan_context& c) {
  ProgressDots(c.progress_offset + f_.pos, c.progress_total, f_);
  charge(f_, f_.time_chain);
  f_.thread.wait();
  // The inner thread is idle: the records it released can be reused from here on.
  f_.pools.recycle();
  single_hit_threshold_ = f_.threshold.load();
  // The pass takes only lists before the last one, and only those whose tuples all end before
  // pos - rho_delta; every tuple of the scan ends at 1 or later. When no list can qualify the
  // pass would change nothing, so none is handed over (every chunk's hand-off at position 0
  // is such a one).
  const tuple_list* first_list = f_.tl_first->next;
  const bool nothing_closed = first_list == nullptr || first_list == f_.tl_last || f_.pos - s_.rho_delta <= 1;
  if (!nothing_closed) {
    closed_flush_task task{&s_, &f_, f_.pos, f_.tl_last, c.indexed, c.indexed_size, c.scanned, c.scanned_size};
    f_.thread.run([task] { FlushClosedTupleLists(task); });
  }
  charge(f_, f_.time_align);
}

void scanner::finish(const scan_context& c) {
  ProgressDots(c.progress_offset + c.scanned_size, c.progress_total, f_);
  charge(f_, f_.time_chain);
  f_.thread.wait();
  f_.pools.recycle();
  FlushTupleLists(s_, c.indexed, c.indexed_size, c.scanned, c.scanned_size, f_);
  f_.pools.recycle();
}

// Key lists of every pattern over the indexed chunk, and the start of a scan.
struct scan_setup {
  std::vector<key_list> keys;
  scan_tables tables;
};

void begin_scan(const search_settings& settings, scan_setup& s, const std::uint8_t* indexed, int indexed_size,
                int diag_offset, feature& f) {
  f.pools.recycle();
  if (f.tl_first) f.pools.lists.give_back(f.tl_first);
  f.tl_first = CreateTupleList(f.pools);
  f.tl_last = f.tl_first;
  f.diag_offset = diag_offset;

  f.clock_mark = static_cast<std::int64_t>(std::clock());
  for (const compiled_seed& seed : settings.seeds)
    s.keys.push_back(CreateKeyList(indexed, indexed_size, seed, settings.trim, f));
  allocate_tables(settings, s.tables, indexed_size);
  charge(f, f.time_preproc);
}

}  // namespace

void ProgressDots(double done, double total, feature& f) {
  const int budget = f.dot_budget;
  while (total * f.dots < done * budget && f.dots <= budget - 1) {
    write_error_text(".");
    std::fflush(nullptr);
    ++f.dots;
  }
}

int Assemble(const search_settings& settings, const std::uint8_t* indexed, int indexed_size,
             const sequence_view& second, feature& f) {
  scan_setup s;
  begin_scan(settings, s, indexed, indexed_size, indexed_size, f);
  scanner sc(settings, f, s.tables, s.keys);
  f.chunk = 0;
  for (int j = 0; j < second.nbchunks; ++j) {
    s.tables.reset();
    scan_context c{indexed, indexed_size, second.chunk(j), second.chunk_sizes[j], second.chunk_starts[j],
                   second.size};
    sc.scan<variant::general>(c);
    ++f.chunk;
    charge(f, f.time_align);
  }
  return 0;
}

int AssembleSelfReverse(const search_settings& settings, const std::uint8_t* reverse, const std::uint8_t* forward,
                        int size, feature& f) {
  scan_setup s;
  begin_scan(settings, s, reverse, size, size, f);
  scanner sc(settings, f, s.tables, s.keys);
  scan_context c{reverse, size, forward, size, 0, size};
  sc.scan<variant::self_reverse>(c);
  charge(f, f.time_align);
  return 0;
}

int AssembleSelf(const search_settings& settings, const std::uint8_t* sequence, int size, feature& f) {
  scan_setup s;
  begin_scan(settings, s, sequence, size, 0, f);
  scanner sc(settings, f, s.tables, s.keys);
  scan_context c{sequence, size, sequence, size, 0, size};
  sc.scan<variant::self>(c);
  charge(f, f.time_align);
  return 0;
}

}  // namespace vesk

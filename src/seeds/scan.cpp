#include "seeds/scan.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/feature.h"
#include "core/huge_pages.h"
#include "core/messages.h"
#include "core/params.h"
#include "core/records.h"
#include "extend/xdrop.h"
#include "seeds/assembly.h"
#include "seeds/radix_sort.h"

namespace vesk {

namespace {

// Positions between two hand-offs to the inner assembly thread.
constexpr int handoff_period = 16384;

// The three scans differ only in which hits they keep, in the range of diagonals a hit of the
// current window can lie on, and in the limit of the single-hit test. Everything else is one
// loop, instantiated once per variant so that none of these choices is tested per hit.
enum class variant { general, self, self_reverse };

// The diagonals that can hold a hit of the window starting at pos and ending at P: the
// neighbour search is clamped to them.
template <variant V>
inline std::pair<int, int> reachable_diagonals(int pos, int P, int diag_offset) {
  if constexpr (V == variant::self) return {0, pos};
  return {P, diag_offset + pos};
}

// The folding of diagonal numbers into the tables. The live diagonals of a scan lie within
// the indexed length of one another, and a hit chains only to an end at most rho behind the
// window; the tables are sized past the indexed length plus that reach and the hand-off
// period. The plain routine folds by a power of two above that size. Two diagonals that share
// an entry can then only meet when an entry was made more than the hand-off period ahead of
// its window, which only the single-hit extension does; without it (-c 2) any modulus above
// that size gives the same hits the same partners, and the smallest multiple of the group
// size above it takes up to half less memory than the next power of two (4.6 Mb: 4.6 M
// entries instead of 8.4 M).
std::uint32_t fold_modulus(const search_settings& s, int indexed_size) {
  const long long needed = static_cast<long long>(s.rho) + s.scoring.delta + 16388 + indexed_size;
  if (s.hit_criterion == 2 && s.scan_shortcuts) {
    const long long group = diagonal_tables::block_diagonals;
    return static_cast<std::uint32_t>((needed + group) / group * group);
  }
  long long mask = 1;
  while (mask <= needed) mask = mask * 2 + 1;
  return static_cast<std::uint32_t>(mask + 1);
}

// g mod the modulus, for 0 <= g < 2^31, with reciprocal = floor(2^32 / modulus): the quotient
// estimated with the reciprocal is the true one or one less.
inline std::uint32_t fold(std::uint32_t modulus, std::uint64_t reciprocal, int g) {
  const std::uint32_t v = static_cast<std::uint32_t>(g);
  std::uint32_t r = v - static_cast<std::uint32_t>((v * reciprocal) >> 32) * modulus;
  if (r >= modulus) r -= modulus;
  return r;
}

inline std::uint32_t fold(const diagonal_tables& t, int g) { return fold(t.modulus, t.reciprocal, g); }

// The last-tuple table, empty, with room for `capacity` diagonals (a power of two).
void clear_tuples(diagonal_tables& t, std::size_t capacity) {
  if (t.tuples_stored == 0 && t.tuple_diagonal.size() == capacity) return;
  try {
    assign_on_huge_pages(t.tuple_diagonal, capacity, diagonal_tables::no_diagonal);
    resize_on_huge_pages(t.tuple_of, capacity);
    resize_on_huge_pages(t.tuple_end, capacity);
  } catch (const std::exception&) {
    allocation_failure("last_tuple_ptr_with_diag", "errmessage()");
  }
  t.tuples_stored = 0;
  t.tuple_shift = 32 - std::countr_zero(capacity);
}

// Clears what the last scan recorded: the groups it touched, each a few cache lines.
void reset_tables(diagonal_tables& t) {
  if (t.tuples_stored) clear_tuples(t, t.tuple_diagonal.size());
  for (int b : t.touched_blocks) {
    std::fill_n(t.last_end.begin() + static_cast<std::ptrdiff_t>(b) * diagonal_tables::block_diagonals,
                diagonal_tables::block_diagonals, 0u);
    t.block_latest[static_cast<std::size_t>(b)] = 0;
  }
  t.touched_blocks.clear();
}

// A diagonal table with room for n entries. Its storage only grows, so a run of small chunks
// allocates once; grown storage starts clear, and kept storage is cleared by its scan.
template <class T>
void grow_table(std::vector<T>& table, std::size_t n) {
  if (table.size() >= n) return;
  table = {};
  try {
    assign_on_huge_pages(table, n, T{0});
  } catch (const std::exception&) {
    allocation_failure("last_tuple_pos_with_diag", "errmessage()");
  }
}

// Tables for a scan with this modulus, every entry clear. The last ends are allocated by the
// scan that reads them (need_last_ends): a scan shared by bands keeps its ends in the bands'
// table instead.
void prepare_tables(diagonal_tables& t, std::uint32_t modulus) {
  reset_tables(t);
  clear_tuples(t, std::max<std::size_t>(t.tuple_diagonal.size(), 1024));
  t.modulus = modulus;
  t.reciprocal = (std::uint64_t{1} << 32) / modulus;
  grow_table(t.block_latest, static_cast<std::size_t>(modulus / diagonal_tables::block_diagonals));
}

void need_last_ends(diagonal_tables& t) { grow_table(t.last_end, t.modulus); }

inline std::uint32_t tuple_home(const diagonal_tables& t, std::uint32_t slot) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(slot * 0x9E3779B1u) >> t.tuple_shift);
}

// Requests the lines of the last-tuple table that recording a folded diagonal's tuple reads
// first (most often the only ones).
inline void request_tuple_entry(const diagonal_tables& t, std::uint32_t slot) {
  const std::uint32_t i = tuple_home(t, slot);
  __builtin_prefetch(t.tuple_diagonal.data() + i, 1);
  __builtin_prefetch(t.tuple_of.data() + i, 1);
  __builtin_prefetch(t.tuple_end.data() + i, 1);
}

// The last tuple of a folded diagonal whose has_tuple bit is set.
tuple* tuple_at(const diagonal_tables& t, std::uint32_t slot) {
  const std::uint32_t mask = static_cast<std::uint32_t>(t.tuple_diagonal.size()) - 1;
  std::uint32_t i = tuple_home(t, slot);
  while (t.tuple_diagonal[i] != slot) i = (i + 1) & mask;
  return t.tuple_of[i];
}

// Rebuilds the last-tuple table with only the entries that can still be asked for: those
// recorded at an end not before `live_from` (a diagonal whose last tuple is still its last
// has its has_tuple bit set and the same end). Twice as large when they fill more than a
// quarter of it.
void rebuild_tuples(diagonal_tables& t, int live_from) {
  std::vector<std::uint32_t> diagonals;
  std::vector<tuple*> tuples;
  std::vector<int> ends;
  diagonals.swap(t.tuple_diagonal);
  tuples.swap(t.tuple_of);
  ends.swap(t.tuple_end);
  std::size_t live = 0;
  for (std::size_t i = 0; i < diagonals.size(); ++i) {
    const std::uint32_t d = diagonals[i];
    if (d == diagonal_tables::no_diagonal) continue;
    if (ends[i] >= live_from) {
      diagonals[live] = d;
      tuples[live] = tuples[i];
      ends[live] = ends[i];
      ++live;
    }
  }
  std::size_t capacity = diagonals.size();
  while (live * 4 > capacity) capacity *= 2;
  t.tuples_stored = 1;  // forces the fill
  clear_tuples(t, capacity);
  const std::uint32_t mask = static_cast<std::uint32_t>(capacity) - 1;
  for (std::size_t k = 0; k < live; ++k) {
    std::uint32_t i = tuple_home(t, diagonals[k]);
    while (t.tuple_diagonal[i] != diagonal_tables::no_diagonal) i = (i + 1) & mask;
    t.tuple_diagonal[i] = diagonals[k];
    t.tuple_of[i] = tuples[k];
    t.tuple_end[i] = ends[k];
  }
  t.tuples_stored = live;
}

// The last tuple of a folded diagonal if it was recorded at `end`, else null.
tuple* tuple_recorded_at(const diagonal_tables& t, std::uint32_t slot, int end) {
  const std::uint32_t mask = static_cast<std::uint32_t>(t.tuple_diagonal.size()) - 1;
  for (std::uint32_t i = tuple_home(t, slot);; i = (i + 1) & mask) {
    if (t.tuple_diagonal[i] == slot) return t.tuple_end[i] == end ? t.tuple_of[i] : nullptr;
    if (t.tuple_diagonal[i] == diagonal_tables::no_diagonal) return nullptr;
  }
}

// Records `tup`, which ends at `end`, as the last tuple of a folded diagonal (whose has_tuple
// bit the caller sets).
void set_tuple(diagonal_tables& t, std::uint32_t slot, tuple* tup, int end, int live_from) {
  std::uint32_t mask = static_cast<std::uint32_t>(t.tuple_diagonal.size()) - 1;
  std::uint32_t i = tuple_home(t, slot);
  while (t.tuple_diagonal[i] != slot && t.tuple_diagonal[i] != diagonal_tables::no_diagonal) i = (i + 1) & mask;
  if (t.tuple_diagonal[i] == slot) {
    t.tuple_of[i] = tup;
    t.tuple_end[i] = end;
    return;
  }
  if (2 * (t.tuples_stored + 1) > t.tuple_diagonal.size()) {
    rebuild_tuples(t, live_from);
    mask = static_cast<std::uint32_t>(t.tuple_diagonal.size()) - 1;
    i = tuple_home(t, slot);
    while (t.tuple_diagonal[i] != slot && t.tuple_diagonal[i] != diagonal_tables::no_diagonal) i = (i + 1) & mask;
    if (t.tuple_diagonal[i] == slot) {
      t.tuple_of[i] = tup;
      t.tuple_end[i] = end;
      return;
    }
  }
  t.tuple_diagonal[i] = slot;
  t.tuple_of[i] = tup;
  t.tuple_end[i] = end;
  ++t.tuples_stored;
}

void charge(feature& f, std::int64_t& phase) { charge_time(f, phase); }

// Everything one scan of one scanned sequence (or chunk) reads.
struct scan_context {
  const std::uint8_t* indexed;
  int indexed_size;
  const std::uint8_t* scanned;
  int scanned_size;
  int progress_offset;  // added to pos for the progress dots
  int progress_total;
};

// A listed hit window: (window start in the second sequence's code array) << 33 | pattern
// << 28 | index of the key in the pattern's sparse key list. Sorted as integers they come in
// the order of the full scan: by window start, then by pattern. The fields fit: starts are
// ints, at most 32 patterns, and a sparse list holds fewer than 2^28 keys (2^30 / 4).
constexpr int listed_pattern_shift = 28;
constexpr int listed_start_shift = 33;
inline int listed_start(std::uint64_t w) { return static_cast<int>(w >> listed_start_shift); }
inline int listed_pattern(std::uint64_t w) { return static_cast<int>((w >> listed_pattern_shift) & 31u); }
inline int listed_key(std::uint64_t w) { return static_cast<int>(w & ((1u << listed_pattern_shift) - 1u)); }

// Every window of the second sequence that shares a key with the chunk, as listed hit words in
// scan order, a slice of the second sequence at a time. The keys are read a round of slices at
// a time: each key of the chunk with positions there waits in the bucket of the round of its
// next position, so that a round is listed from the keys that have positions in it, each key
// read once per round, and every position is listed once, into the array of its slice. A key
// of a short chunk has a few positions in a whole genome, most in slices of their own: read
// once per slice, nearly every listed hit costs a read of its key at a random place.
class listed_hits {
 public:
  // Takes up a new chunk, keeping the arrays (not the contents) of the chunk before.
  void start(const std::vector<key_list>& keys, const second_index& index, int second_size, listed_slicing slice) {
    positions_.clear();
    first_cursor_.clear();
    cursors_.clear();
    for (std::vector<std::uint32_t>& bucket : buckets_) bucket.clear();
    waiting_.clear();
    for (std::vector<std::uint64_t>& listed : slice_words_) listed.clear();
    words_.clear();
    next_ = words_.data();
    round_ = 0;
    slice_ = slices_end_ = 0;
    slice_shift_ = round_bits_ = 0;
    std::size_t all_keys = 0;
    for (const key_list& kl : keys) all_keys += kl.keys.size();
    cursors_.reserve(all_keys);
    std::size_t total = 0;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      positions_.push_back(index.seeds[k].listcompress.data());
      first_cursor_.push_back(static_cast<std::uint32_t>(cursors_.size()));
      for (int key : keys[k].keys) {
        const key_run r = index.seeds[k].run(key);
        total += static_cast<std::size_t>(r.end - r.begin);
        cursors_.push_back({static_cast<std::uint32_t>(r.begin - positions_[k]),
                            static_cast<std::uint32_t>(r.end - positions_[k])});
      }
    }
    first_cursor_.push_back(static_cast<std::uint32_t>(cursors_.size()));
    if (total == 0) {
      buckets_.clear();
      return;
    }
    const std::size_t words = static_cast<std::size_t>(std::max(1, slice.words));
    const std::size_t slices = std::max<std::size_t>(1, total / words);
    const std::uint64_t span = std::bit_ceil((static_cast<std::uint64_t>(second_size) + slices - 1) / slices);
    slice_shift_ = std::countr_zero(std::max<std::uint64_t>(span, 1));
    slice_count_ = ((static_cast<std::size_t>(second_size) - 1) >> slice_shift_) + 1;
    const std::size_t round_words = std::max(static_cast<std::size_t>(std::max(0, slice.round_words)), words);
    round_bits_ = static_cast<int>(std::bit_width(round_words / words)) - 1;
    kept_limit_ = std::max<std::size_t>(256 * 1024, round_words * sizeof(std::uint64_t));
    buckets_.resize(((slice_count_ - 1) >> round_bits_) + 1);
    slice_words_.resize(std::size_t{1} << round_bits_);
    // The last round's array of the chunk before serves the first round (the only one of a
    // small chunk) instead of an array grown afresh.
    if (buckets_.front().capacity() < waiting_.capacity()) buckets_.front().swap(waiting_);
    for (std::size_t k = 0; k + 1 < first_cursor_.size(); ++k)
      for (std::uint32_t c = first_cursor_[k]; c < first_cursor_[k + 1]; ++c)
        if (cursors_[c].at < cursors_[c].end) wait(c, positions_[k]);
  }

  // The words not yet taken of the current slice.
  const std::uint64_t* next() const { return next_; }
  const std::uint64_t* slice_end() const { return words_.data() + words_.size(); }
  void take_to(const std::uint64_t* w) { next_ = w; }
  // The bytes of the arrays kept for the next chunk.
  std::size_t kept_bytes() const {
    std::size_t bytes = cursors_.capacity() * sizeof(cursor) + waiting_.capacity() * sizeof(std::uint32_t) +
                        (words_.capacity() + scratch_.capacity()) * sizeof(std::uint64_t);
    for (const std::vector<std::uint32_t>& bucket : buckets_) bytes += bucket.capacity() * sizeof(std::uint32_t);
    for (const std::vector<std::uint64_t>& listed : slice_words_) bytes += listed.capacity() * sizeof(std::uint64_t);
    return bytes;
  }
  // The bytes worth keeping for the next chunk: those of a round's words and a slice's sort.
  std::size_t kept_limit() const { return kept_limit_; }
  // Whether a word not yet taken starts before `limit`.
  bool any_before(int limit) {
    while (next_ == slice_end())
      if (!fill_next_slice()) return false;
    return listed_start(*next_) < limit;
  }
  // Takes the next slice that holds any hit, listing the next round first when the round's
  // slices are all taken; false when none is left.
  bool fill_next_slice() {
    for (;;) {
      while (slice_ < slices_end_) {
        const std::size_t s = slice_++;
        std::vector<std::uint64_t>& listed = slice_words_[s & ((std::size_t{1} << round_bits_) - 1)];
        if (listed.empty()) continue;
        // Relative to the slice the starts take few bits, and so the sort few passes. Every
        // word differs from the others in its start or pattern, so the order in which the
        // keys were read does not matter.
        words_.swap(listed);
        listed.clear();
        sort_by_bits(words_, scratch_, listed_pattern_shift, listed_start_shift + slice_shift_);
        const std::uint64_t low = static_cast<std::uint64_t>(s) << slice_shift_;
        for (std::uint64_t& w : words_) w += low << listed_start_shift;
        next_ = words_.data();
        return true;
      }
      while (round_ < buckets_.size() && buckets_[round_].empty()) ++round_;
      if (round_ >= buckets_.size()) return false;
      list_round();
      slice_ = round_ << round_bits_;
      slices_end_ = std::min(slice_count_, slice_ + (std::size_t{1} << round_bits_));
      ++round_;
    }
  }

 private:
  // Lists every position in the current round of the keys waiting for it, each into the array
  // of its slice.
  void list_round() {
    const int round_shift = slice_shift_ + round_bits_;
    const std::uint64_t low = static_cast<std::uint64_t>(round_) << round_shift;
    const std::uint64_t high = low + (std::uint64_t{1} << round_shift);
    const std::uint64_t in_slice = (std::uint64_t{1} << slice_shift_) - 1;
    waiting_ = std::move(buckets_[round_]);  // the bucket is not used again
    // Each key's next position lies at a random place of the index: the keys waiting here
    // are read a few ahead, their cursors first, then the positions those point at.
    constexpr std::size_t cursor_ahead = 16, position_ahead = 8;
    const std::size_t n = waiting_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + cursor_ahead < n) __builtin_prefetch(&cursors_[waiting_[i + cursor_ahead]]);
      if (i + position_ahead < n) {
        const std::uint32_t ahead = waiting_[i + position_ahead];
        __builtin_prefetch(positions_[pattern_of(ahead)] + cursors_[ahead].at);
      }
      const std::uint32_t c = waiting_[i];
      cursor& key = cursors_[c];
      const std::size_t k = pattern_of(c);
      const std::uint64_t tag = k << listed_pattern_shift | (c - first_cursor_[k]);
      const int* positions = positions_[k];
      for (; key.at < key.end && static_cast<std::uint64_t>(positions[key.at]) < high; ++key.at) {
        const std::uint64_t in_round = static_cast<std::uint64_t>(positions[key.at]) - low;
        slice_words_[in_round >> slice_shift_].push_back((in_round & in_slice) << listed_start_shift | tag);
      }
      if (key.at < key.end) wait(c, positions);
    }
  }

  // One key's positions in the second sequence not yet listed, [at, end) of its pattern's
  // index. The cursors of a pattern's keys lie in key order, so a cursor's place gives its
  // pattern and key.
  struct cursor {
    std::uint32_t at, end;
  };
  std::size_t pattern_of(std::uint32_t c) const {
    // A few patterns at most: a walk costs less than a search.
    std::size_t k = 0;
    while (first_cursor_[k + 1] <= c) ++k;
    return k;
  }
  void wait(std::uint32_t c, const int* positions) {
    buckets_[static_cast<std::size_t>(positions[cursors_[c].at]) >> (slice_shift_ + round_bits_)].push_back(c);
  }

  std::vector<const int*> positions_;        // per pattern, the second index's positions
  std::vector<std::uint32_t> first_cursor_;  // per pattern, its first cursor; then their count
  std::vector<cursor> cursors_;
  std::vector<std::vector<std::uint32_t>> buckets_;     // per round, the cursors waiting for it
  std::vector<std::uint32_t> waiting_;                  // those of the round being listed
  std::vector<std::vector<std::uint64_t>> slice_words_;  // per slice of the round, its words
  int slice_shift_ = 0;
  int round_bits_ = 0;  // a round is 2^round_bits_ slices
  std::size_t round_ = 0;  // the next round to list
  std::size_t slice_ = 0, slices_end_ = 0, slice_count_ = 0;  // the listed round's slices not yet taken
  std::size_t kept_limit_ = 256 * 1024;
  std::vector<std::uint64_t> words_, scratch_;
  const std::uint64_t* next_ = nullptr;
};

// A long scan may have its hits looked up by other threads, a block of positions at a time:
// for each position, each pattern whose key has positions in the chunk, in the order of the
// scan. The scan then takes the blocks in order and handles their hits exactly as it would
// have found them, with the hand-offs where the full scan makes them (as the listed scan
// does), so the result cannot depend on which thread looked up what.
constexpr int enumerated_scan_min = 1 << 15;
constexpr int enumerated_block = 16384;  // positions; the hand-off period
// Blocks looked up ahead at most. Each holds about two runs per position (16 bytes each), and
// every long scan running at once has its ring: four keep the enumerator ahead of the scan as
// well as eight did (V. cholerae, four scans at once: 12 MB less).
constexpr int enumerated_ring = 4;

// One run of a block: the key's positions in the indexed chunk and the window's place in the
// block (its offset << 5 | its pattern; at most 32 patterns), 16 bytes.
struct enumerated_run {
  const int* begin;
  std::uint32_t count;
  std::uint32_t place;

  static enumerated_run of(int offset, int pattern, key_run r) {
    return {r.begin, static_cast<std::uint32_t>(r.end - r.begin),
            static_cast<std::uint32_t>(offset) << 5 | static_cast<std::uint32_t>(pattern)};
  }
  int pos(int block_start) const { return block_start + static_cast<int>(place >> 5); }
  int pattern() const { return static_cast<int>(place & 31u); }
  key_run run() const { return {begin, begin + count}; }
};
static_assert(max_seed_patterns <= 32);

// A hit a band takes, as it finds it in the block's runs: the run it belongs to (its index in
// the block), its position in the indexed chunk, its end and span, and its cell in the band.
// Within a run the positions ascend, so (run, Q) orders every hit of a block as the scan
// takes them.
struct band_hit {
  std::uint32_t run;
  int Q;
  int P;  // the hit's end on the scanned chunk
  int S;  // its seed's span
  std::uint32_t cell;
};

constexpr int most_bands = 8;
// A band's ends are aged every few blocks (band_sweep_blocks * banded_block positions) to
// band_end_age behind the scan, which keeps all of them within 2^16 of the hits that read them
// (see the assertion below). Each sweep reads and writes the band's whole table, so the period
// is as long as that bound allows. Bands serve only a rho and spans short enough that such an end
// can never chain (see band_search).
constexpr int band_sweep_blocks = 8;
constexpr std::uint16_t band_end_age = 24576;

int longest_span(const std::vector<compiled_seed>& seeds) {
  int span = 0;
  for (const compiled_seed& seed : seeds) span = std::max(span, seed.span);
  return span;
}
int shortest_span(const std::vector<compiled_seed>& seeds) {
  int span = seeds.empty() ? 0 : seeds.front().span;
  for (const compiled_seed& seed : seeds) span = std::min(span, seed.span);
  return span;
}
// A band holds its hits, not merely the runs; smaller blocks keep the ring small.
constexpr int banded_block = 4096;
// An end read before the next sweep lies at most the age, the period and the spans' spread
// behind the hit's end plus that spread; banded() keeps the spread under band_end_age / 4.
static_assert(band_end_age + band_sweep_blocks * banded_block + band_end_age / 4 < 65536);
constexpr int banded_ring_depth = 4;
static_assert(banded_ring_depth <= enumerated_ring);

// How the folded diagonals are shared out: band d owns the slots from first[d] up to
// first[d + 1] (multiples of the group size: 32 ends of 16 bits, so that no two bands write
// one cache line), and also sees the hits on the delta slots either side of its own, which lie
// in its neighbours' bands (around the modulus, the last band and the first are neighbours).
struct band_split {
  int bands = 0;
  std::uint32_t first[most_bands + 1] = {};
  std::uint32_t modulus = 0;
  std::uint64_t reciprocal = 0;
  int delta = 0;
  int diag_offset = 0;
  int tandem = 0;
  int indexed_size = 0;

  std::uint32_t fold(int g) const { return vesk::fold(modulus, reciprocal, g); }
};

// The blocks in flight. Block b lives in slot b % depth; filled[slot] holds b + 1 once its
// runs are there, consumed[slot] holds b + 1 once the scan (or the last band) is done with them.
struct hit_ring {
  std::vector<enumerated_run> slots[enumerated_ring];
  std::atomic<int> filled[enumerated_ring];
  std::atomic<int> consumed[enumerated_ring];
  std::atomic<int> next_block{0};
  int blocks = 0;
  int block = enumerated_block;  // positions per block
  int depth = enumerated_ring;   // blocks in flight at most
  // With bands: how many bands still read the block in each slot (the last frees it).
  bool banded = false;
  std::atomic<int> bands_reading[enumerated_ring];
};

// Waits until `a` holds `value` (written with release by another thread).
inline void wait_for(const std::atomic<int>& a, int value) {
  for (int v = a.load(std::memory_order_acquire); v != value; v = a.load(std::memory_order_acquire))
    a.wait(v, std::memory_order_acquire);
}

inline void publish(std::atomic<int>& a, int value) {
  a.store(value, std::memory_order_release);
  a.notify_all();
}

void enumerate_blocks(const std::vector<compiled_seed>& seeds, const std::vector<key_list>& keys,
                      const std::uint8_t* scanned, int size, hit_ring& ring) {
  for (int b = ring.next_block.fetch_add(1); b < ring.blocks; b = ring.next_block.fetch_add(1)) {
    const int slot = b % ring.depth;
    // The slot is free once the scan has taken the block before it there.
    for (int done = ring.consumed[slot].load(std::memory_order_acquire); done != b - ring.depth + 1;
         done = ring.consumed[slot].load(std::memory_order_acquire))
      ring.consumed[slot].wait(done, std::memory_order_acquire);
    std::vector<enumerated_run>& runs = ring.slots[slot];
    runs.clear();
    const int begin = b * ring.block, end = std::min(size, (b + 1) * ring.block);
    const int patterns = static_cast<int>(seeds.size());
    // The keys of the windows from `begin` on, one position after the other.
    std::optional<rolling_keys> rolling;
    if (rolling_keys::usable(seeds)) rolling.emplace(scanned, size, seeds, begin);
    const bool extracting = bmi2_available();
    auto keys_of = [&](int pos, int* out) {
      if (rolling) {
        rolling->next(out, extracting);
        return;
      }
      for (int k = 0; k < patterns; ++k) {
        const compiled_seed& seed = seeds[static_cast<std::size_t>(k)];
        out[k] = pos <= size - seed.span ? seed_key(scanned, pos, seed) : -1;
      }
    };
    if (!ring.banded) {
      int current[max_seed_patterns];
      for (int pos = begin; pos < end; ++pos) {
        keys_of(pos, current);
        for (int k = 0; k < patterns; ++k) {
          if (current[k] < 0) continue;
          const key_run r = keys[static_cast<std::size_t>(k)].run(current[k]);
          if (r.begin != r.end) runs.push_back(enumerated_run::of(pos - begin, k, r));
        }
      }
    } else {
      // The keys' offsets lie at random in the key lists: the keys are computed a few
      // positions early and their offsets requested.
      constexpr int ahead = 16;
      int pending[ahead][max_seed_patterns];
      for (int pos = begin; pos < end && pos < begin + ahead; ++pos) keys_of(pos, pending[pos % ahead]);
      int current[max_seed_patterns];
      for (int pos = begin; pos < end; ++pos) {
        std::copy_n(pending[pos % ahead], patterns, current);
        if (pos + ahead < end) {
          keys_of(pos + ahead, pending[pos % ahead]);
          for (int k = 0; k < patterns; ++k) {
            const key_list& kl = keys[static_cast<std::size_t>(k)];
            const int next = pending[pos % ahead][k];
            if (next >= 0 && !kl.sparse) __builtin_prefetch(kl.offset.data() + next);
          }
        }
        for (int k = 0; k < patterns; ++k) {
          if (current[k] < 0) continue;
          const key_run r = keys[static_cast<std::size_t>(k)].run(current[k]);
          if (r.begin != r.end) runs.push_back(enumerated_run::of(pos - begin, k, r));
        }
      }
    }
    ring.filled[slot].store(b + 1, std::memory_order_release);
    ring.filled[slot].notify_all();
  }
}

// The neighbour search of a long scan with -c 2, shared by diagonal bands.
//
// Which hits chain, and to which diagonal and end, depends only on the ends recorded per
// diagonal: a hit on diagonal R searches the last ends of R and of its neighbours up to delta
// away, and the last end of a diagonal is the largest end of its hits so far (a hit ending
// before its diagonal's last end is ignored, and every other hit records its end). Nothing of
// the tuples enters that. So each band of folded diagonals can be searched by a thread of its
// own: it replays the ends of every hit on its diagonals and on the delta diagonals either
// side, and for the hits on its own diagonals decides, in scan order, what the scan would.
// The scan then takes the chaining hits of all bands merged back into scan order and builds
// the tuples as it would have; a diagonal's last tuple is known to be still its last when it
// was recorded at the diagonal's last end, which the band hands over with the hit.
struct band_event {
  std::uint64_t order;  // the run's index in its block << 32 | the hit's position in the indexed chunk
  int R, P, S;
  int g, Y;  // the diagonal found and its last end: R itself for a hit behind that end
};

// A band runs at most a block or two ahead of the scan, which takes its hits as they come.
constexpr int band_ring = 3;

// One band's chaining hits of a block, in scan order. The buffer only grows, and each event
// is written in place: the append GCC kept as a call was a few percent of the bands' time.
struct band_events {
  std::vector<band_event> buffer;
  std::size_t size = 0;

  [[gnu::always_inline]] void add(const band_event& e) {
    if (size == buffer.size()) buffer.resize(std::max<std::size_t>(1024, 2 * buffer.size()));
    // The scan read this buffer's lines for an earlier block on its own processor: the line
    // of an event a few ahead is requested for writing.
    if (size + 8 < buffer.size()) __builtin_prefetch(buffer.data() + size + 8, 1);
    buffer[size++] = e;
  }
};

struct band_output {
  band_events slots[band_ring];
  std::atomic<int> filled[band_ring];
  std::atomic<int> consumed[band_ring];
};

// Alone (Single), the band owns every diagonal: it reads whole runs, and the delta
// neighbours of the diagonals at either end of the modulus are its own across the fold.
template <variant V, bool Single>
class band_search {
 public:
  // The band's own ends are its part of the bands' table; the delta ends either side, which
  // its neighbours own, it keeps itself.
  band_search(const search_settings& s, const band_split& split, int band, diagonal_tables& t)
      : split_(split),
        seeds_(s.seeds),
        delta_shift_(s.delta_shift.data()),
        delta_(s.scoring.delta),
        rho_(s.rho),
        spread_(longest_span(s.seeds) - shortest_span(s.seeds)),
        longest_span_(longest_span(s.seeds)),
        band_(band),
        first_(split.first[band]),
        width_(split.first[band + 1] - split.first[band]),
        ends_(t.band_ends.data() + split.first[band]),
        halo_(2 * static_cast<std::size_t>(delta_), 0) {}

  // Every block of the ring, in order; the chaining hits of the band's diagonals go to `out`.
  void run(hit_ring& ring, band_output& out) {
    for (int b = 0; b < ring.blocks; ++b) {
      const int slot = b % ring.depth, out_slot = b % band_ring;
      wait_for(ring.filled[slot], b + 1);
      wait_for(out.consumed[out_slot], b - band_ring + 1);
      band_events& events = out.slots[out_slot];
      events.size = 0;
      if (b > 0 && b % band_sweep_blocks == 0) age_ends(b * ring.block);
      search_block(ring.slots[slot], b * ring.block, events);
      publish(out.filled[out_slot], b + 1);
      if (ring.bands_reading[slot].fetch_sub(1, std::memory_order_acq_rel) == 1) {
        ring.bands_reading[slot].store(split_.bands, std::memory_order_relaxed);
        publish(ring.consumed[slot], b + 1);
      }
    }
  }

  long long hits_kept = 0;  // the hits that recorded their end: the scan's single-hit count

 private:
  // The diagonal's cell: its folded slot less the band's first, plus delta, modulo the
  // modulus; the band's own diagonals are the cells delta to delta + width, its neighbours'
  // that it sees the delta cells either side.
  std::uint32_t cell_of(int R) const {
    const std::uint32_t M = split_.modulus;
    std::uint32_t cell = split_.fold(R) + M + static_cast<std::uint32_t>(delta_) - first_;
    if (cell >= M) cell -= M;
    if (cell >= M) cell -= M;
    return cell;
  }
  bool own_cell(std::uint32_t cell) const {
    if constexpr (Single) return true;
    return cell >= static_cast<std::uint32_t>(delta_) && cell < width_ + static_cast<std::uint32_t>(delta_);
  }
  // The band's own ends are kept in 16 bits, which halves the table that every hit reads at a
  // random place. A hit ending at P reads them relative to P + spread, which no end recorded
  // so far can exceed (the hits come in scan order), so that each reads back exactly while it
  // lies less than 2^16 behind that. Before an end falls that far behind, age_ends replaces it
  // with one band_end_age behind the scan, still far too old for any hit to chain to and older
  // than every hit's end, which is all the search asks of an end that old or of none.
  std::uint32_t own_end(std::uint32_t cell, int P) const {
    const std::uint32_t top = static_cast<std::uint32_t>(P + spread_);
    return top - static_cast<std::uint16_t>(top - ends_[cell - static_cast<std::uint32_t>(delta_)]);
  }
  void set_own_end(std::uint32_t cell, int P) {
    ends_[cell - static_cast<std::uint32_t>(delta_)] = static_cast<std::uint16_t>(P);
  }
  // At the start of the hits from `pos` on: every end more than band_end_age behind the
  // largest end so far is set to that age.
  void age_ends(int pos) {
    const auto top = static_cast<std::uint16_t>(pos + longest_span_);
    const auto aged = static_cast<std::uint16_t>(pos + longest_span_ - band_end_age);
    for (std::uint32_t i = 0; i < width_; ++i) {
      const std::uint16_t e = ends_[i];
      ends_[i] = static_cast<std::uint16_t>(top - e) > band_end_age ? aged : e;
    }
  }
  // The end recorded in a neighbour's cell that the band sees.
  std::uint32_t& halo_at(std::uint32_t cell) {
    const std::uint32_t d = static_cast<std::uint32_t>(delta_);
    return halo_[cell < d ? cell : cell - width_];
  }

  // The block's runs, as the scan takes them: each hit on a diagonal the band sees is kept a
  // few hits, its cell requested meanwhile, then searched. Along a run the positions ascend
  // and the diagonals descend, so the hits the band sees are those whose positions lie in one
  // interval of the run (two when it wraps around the modulus): the band finds them by
  // bisection and leaves the others, which are most of every run, unread. A band alone reads
  // every hit.
  void search_block(const std::vector<enumerated_run>& runs, int block_start, band_events& events) {
    constexpr std::uint32_t ahead = 16, kept_size = 32;
    constexpr std::size_t run_ahead = 12;
    static_assert(kept_size > ahead + 1 && std::has_single_bit(kept_size));
    band_hit kept[kept_size];
    std::uint32_t taken = 0, done = 0;
    const std::uint32_t d = static_cast<std::uint32_t>(delta_);
    const std::uint32_t M = split_.modulus;
    const std::int64_t seen_cells = width_ + 2 * d;
    const std::size_t n = runs.size();
    // A hit is kept a few hits, the lines of its own end and its neighbours' up to delta
    // either side requested meanwhile (they most often straddle two lines, three when delta
    // is large), then searched.
    auto keep = [&](const band_hit& h, std::uint32_t own_at) __attribute__((always_inline)) {
      kept[taken % kept_size] = h;
      __builtin_prefetch(ends_ + (own_at >= d ? own_at - d : 0), 1);
      __builtin_prefetch(ends_ + std::min(own_at + d, width_ - 1), 1);
      if (d > 16) __builtin_prefetch(ends_ + own_at, 1);
      ++taken;
      if (taken - done > ahead) search_hit(kept[done++ % kept_size], events);
    };
    // The runs lie at random in the key lists: their first lines are requested a few runs early.
    for (std::size_t i = 0; i < n && i < run_ahead; ++i) __builtin_prefetch(runs[i].begin);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + run_ahead < n) {
        __builtin_prefetch(runs[i + run_ahead].begin);
        __builtin_prefetch(runs[i + run_ahead].begin + 16);
      }
      const enumerated_run& r = runs[i];
      const int S = seeds_[static_cast<std::size_t>(r.pattern())].span;
      const int P = r.pos(block_start) + S;
      if constexpr (Single) {
        // The hit at Q lies on diagonal base - Q, in slot (s0 - Q) mod M, its cell delta above.
        const std::uint32_t s0 = split_.fold(split_.diag_offset + P);
        for (const int *q = r.begin, *const q_end = r.begin + r.count; q < q_end; ++q) {
          const int Q = *q;
          if constexpr (V == variant::self) {
            if (!(Q < P - split_.tandem)) break;
          } else if constexpr (V == variant::self_reverse) {
            if (!(Q < split_.indexed_size - P)) break;
          }
          const std::uint32_t uq = static_cast<std::uint32_t>(Q);
          const std::uint32_t slot = uq <= s0 ? s0 - uq : s0 + M - uq;
          assert(slot == split_.fold(split_.diag_offset + P - Q));
          keep({static_cast<std::uint32_t>(i), Q, P, S, slot + d}, slot);
        }
        continue;
      }
      // The hit at Q lies on diagonal base - Q, in cell (c0 - Q) mod M: the band sees the
      // positions from c0 - seen_cells + 1 to c0, taken modulo M.
      const std::uint32_t c0 = cell_of(split_.diag_offset + P);
      const std::int64_t lowest = static_cast<std::int64_t>(c0) - seen_cells + 1;
      // Seen positions in ascending order: [0, c0] then [lowest + M, M), or [lowest, c0].
      const std::int64_t from[2] = {std::max<std::int64_t>(lowest, 0), lowest + M};
      const std::int64_t to[2] = {c0, lowest < 0 ? std::int64_t{M} - 1 : -1};
      const int* q = r.begin;
      const int* const q_end = r.begin + r.count;
      for (int part = 0; part < 2 && q < q_end; ++part) {
        q = std::lower_bound(q, q_end, from[part]);
        for (; q < q_end && *q <= to[part]; ++q) {
          const int Q = *q;
          // The self scans keep only the pairs the scan would handle; positions ascend, so
          // they stop at the first other.
          if constexpr (V == variant::self) {
            if (!(Q < P - split_.tandem)) {
              q = q_end;
              break;
            }
          } else if constexpr (V == variant::self_reverse) {
            if (!(Q < split_.indexed_size - P)) {
              q = q_end;
              break;
            }
          }
          const std::uint32_t cell = static_cast<std::uint32_t>(Q) <= c0 ? c0 - static_cast<std::uint32_t>(Q)
                                                                          : c0 + M - static_cast<std::uint32_t>(Q);
          assert(cell == cell_of(split_.diag_offset + P - Q) && cell < seen_cells);
          keep({static_cast<std::uint32_t>(i), Q, P, S, cell}, own_cell(cell) ? cell - d : 0);
        }
      }
    }
    while (done < taken) search_hit(kept[done++ % kept_size], events);
  }

  // Forced inline: GCC made it a call once the events were appended in place.
  [[gnu::always_inline]] void search_hit(const band_hit& h, band_events& events) {
    const int P = h.P, S = h.S, pos = P - S;
    const int R = split_.diag_offset + P - h.Q;
    const std::uint32_t cell = h.cell;
    const std::uint64_t order = static_cast<std::uint64_t>(h.run) << 32 | static_cast<std::uint32_t>(h.Q);
    const std::uint32_t end = static_cast<std::uint32_t>(P);
    if (!own_cell(cell)) {
      std::uint32_t& seen = halo_at(cell);
      if (seen <= end) seen = end;  // a neighbour band's diagonal: only its end
      return;
    }
    const std::uint32_t own = own_end(cell, P);
    if (own > end) {
      // Behind its diagonal's last end: ignored, though the scan may first start a chain
      // with the hit recorded there.
      events.add({order, R, P, S, R, static_cast<int>(own)});
      return;
    }
    const auto [lo, hi] = reachable_diagonals<V>(pos, P, split_.diag_offset);
    const std::uint32_t d = static_cast<std::uint32_t>(delta_);
    // Most hits' neighbours are all the band's own, whose ends the search reads in place
    // (their lines requested with the hit): those ends, read whole, answer first whether any
    // is recent enough for the search to find a partner.
    const std::uint32_t window = 2 * d + 1;
    const bool inside = cell >= 2 * d && cell - 2 * d + round_up_to_lanes(window) <= width_;
    if (!inside || any_recent(ends_ + (cell - 2 * d), window, P)) {
      for (int i = 0; i < 2 * delta_ + 1; ++i) {
        int g = R;
        if (i > 0) g = std::clamp(R + delta_shift_[i], lo, hi);
        std::uint32_t c = cell + static_cast<std::uint32_t>(g - R);
        if constexpr (Single) {
          if (c < d)
            c += split_.modulus;
          else if (c >= split_.modulus + d)
            c -= split_.modulus;
        }
        const int y = static_cast<int>(own_cell(c) ? own_end(c, P) : halo_at(c));
        if (y != 0 && y >= P - rho_ && y - g >= P - R - rho_) {
          events.add({order, R, P, S, g, y});
          break;
        }
      }
    }
    set_own_end(cell, P);
    ++hits_kept;
  }

  // Ends are compared eight at a time; the reads are rounded up to whole groups of eight.
  static constexpr std::uint32_t lanes = 8;
  static std::uint32_t round_up_to_lanes(std::uint32_t n) { return (n + lanes - 1) / lanes * lanes; }

  // Whether any of the `window` own ends from `w` on is recent enough for a hit ending at P to
  // chain to it, its diagonal's distance aside: the search then runs, and finds the same
  // partner whatever this answers for ends it would not accept. An end y is recent when
  // y >= P - rho, that is when P + spread - y, read modulo 2^16 as own_end reads it, is at
  // most spread + rho. The reads stay within the band's own ends (see inside).
  bool any_recent(const std::uint16_t* w, std::uint32_t window, int P) const {
    const auto top = static_cast<std::uint16_t>(P + spread_);
    const auto most = static_cast<std::uint16_t>(spread_ + rho_);
#if defined(__SSE2__)
    const __m128i top_v = _mm_set1_epi16(static_cast<short>(top));
    const __m128i most_v = _mm_set1_epi16(static_cast<short>(most));
    for (std::uint32_t j = 0; j < window; j += lanes) {
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + j));
      // Unsigned age - most saturates to zero exactly where age <= most.
      const __m128i over = _mm_subs_epu16(_mm_sub_epi16(top_v, e), most_v);
      int recent = _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128()));
      if (window - j < lanes) recent &= (1 << (2 * (window - j))) - 1;  // two mask bits a lane
      if (recent) return true;
    }
    return false;
#else
    bool any = false;
    for (std::uint32_t j = 0; j < window; ++j) any |= static_cast<std::uint16_t>(top - w[j]) <= most;
    return any;
#endif
  }

  const band_split& split_;
  const std::vector<compiled_seed>& seeds_;
  const int* const delta_shift_;
  const int delta_;
  const int rho_;
  const int spread_;  // the longest seed span less the shortest
  const int longest_span_;
  const int band_;
  const std::uint32_t first_;
  const std::uint32_t width_;
  std::uint16_t* const ends_;        // the band's own last ends, by slot less first_ (0 for none)
  std::vector<std::uint32_t> halo_;  // the ends of the delta slots below the band, then above it
};

// The neighbour search over the entries of the 2 delta + 1 diagonals around a hit's (the
// hit's own in the middle), when none is clamped: the offset, from -delta to delta, of the
// first the search takes in its order (nearest first, the lower before the upper) among those
// whose last end y passes its test, y >= recent_from + max(0, offset) (an end recent enough,
// and one from which the hit's diagonal is reached within rho); no_chaining_end when none
// passes. Reads nearest_lanes entries; delta below half of that.
constexpr int nearest_lanes = 16;
constexpr int no_chaining_end = nearest_lanes;
[[gnu::always_inline]] inline int nearest_chaining_end(const std::uint32_t* entries, int delta, int recent_from) {
  unsigned passing = 0;
#if defined(__SSE2__)
  const __m128i least = _mm_set1_epi32(recent_from - 1);
  const __m128i zero = _mm_setzero_si128();
  for (int v = 0; v < nearest_lanes / 4; ++v) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 4 * v));
    const __m128i offset = _mm_sub_epi32(_mm_setr_epi32(4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3), _mm_set1_epi32(delta));
    const __m128i above = _mm_andnot_si128(_mm_srai_epi32(offset, 31), offset);  // max(0, offset)
    // An entry holds end << 1 | has_tuple, 0 for none.
    const __m128i pass = _mm_andnot_si128(_mm_cmpeq_epi32(e, zero),
                                          _mm_cmpgt_epi32(_mm_srli_epi32(e, 1), _mm_add_epi32(least, above)));
    passing |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(pass))) << (4 * v);
  }
#else
  for (int j = 0; j < nearest_lanes; ++j) {
    const std::uint32_t e = entries[j];
    passing |= static_cast<unsigned>(e != 0 && static_cast<int>(e >> 1) >= recent_from + std::max(0, j - delta)) << j;
  }
#endif
  passing &= (1u << (2 * delta + 1)) - 1;
  if (passing == 0) return no_chaining_end;
  if (passing >> delta & 1u) return 0;
  const unsigned below = passing & ((1u << delta) - 1), over = passing >> (delta + 1);
  const int down = below ? delta + 1 - std::bit_width(below) : nearest_lanes;
  const int up = over ? std::countr_zero(over) + 1 : nearest_lanes;
  return down <= up ? -down : up;
}

// Whether a scan's diagonal tables outgrow the processor's second-level cache. Below it the
// entries a hit reads are most often there already, and requesting them ahead costs more than
// it saves: 4% of the processor time of 130 kb chunks against a whole genome (about two hits a
// window), 9% of the listed scans of small chunks. Above it (a 400 kb chunk has 1.7 MB of
// tables, a whole genome 6.7 MB) the requests pay for themselves.
bool tables_beyond_cache(const diagonal_tables& t) {
  static const long long cache_bytes = [] {
    long bytes = 0;
#if defined(_SC_LEVEL2_CACHE_SIZE)
    bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
    return bytes > 0 ? static_cast<long long>(bytes) : 1LL << 20;
  }();
  return static_cast<long long>(t.modulus) * static_cast<long long>(sizeof(std::uint32_t)) > cache_bytes;
}

// The settings the per-hit work reads are copied into the scanner, so that the hot loop reads
// them as it reads its own tables.
class scanner {
 public:
  scanner(const search_settings& s, feature& f, const std::vector<key_list>& keys)
      : s_(s),
        f_(f),
        t_(f.diagonals),
        seeds_(s.seeds),
        keys_(keys),
        delta_shift_(s.delta_shift.data()),
        delta_(s.scoring.delta),
        rho_(s.rho),
        tandem_(s.tandem),
        min_span_(s.min_span),
        single_hit_mode_(s.hit_criterion == 1),
        shortcuts_(s.scan_shortcuts),
        request_tables_(tables_beyond_cache(f.diagonals)) {}

  // Every window of the scanned chunk.
  template <variant V>
  void scan(const scan_context& c);
  // Only the listed windows that start before `limit` (those of this chunk).
  template <variant V>
  void scan_listed(const scan_context& c, listed_hits& hits, int limit, int chunk_start);
  // The loop of `scan` where every list is direct and the keys roll: NP patterns.
  template <variant V, int NP>
  void scan_direct(const scan_context& c, rolling_keys& rolling, bool extracting);
  // Every window of the scanned chunk, their hits looked up ahead by the feature's enumerators.
  template <variant V>
  void scan_enumerated(const scan_context& c);
  // The same, with the neighbour search shared by the feature's band threads.
  template <variant V, bool Single>
  void scan_banded(const scan_context& c);
  int bands() const { return std::min({f_.bands_in_use, static_cast<int>(f_.band_threads.size()), most_bands}); }
  // Bands serve the pairs of seed hits (the single-hit test reads the threshold) and need
  // room: each band several times as wide as the delta diagonals either side it shares; and
  // their 16-bit ends a chaining distance and seed spans well within their aged ends' age.
  bool banded() const {
    return bands() >= 1 && !single_hit_mode_ && shortcuts_ &&
           t_.modulus / static_cast<std::uint32_t>(bands()) >= 4 * static_cast<std::uint32_t>(delta_) + 64 &&
           rho_ + 2 * longest_span(seeds_) < band_end_age / 2;
  }

 private:
  // Forced into the loops over a run's hits: GCC kept it a call, which cost about 5% of a
  // whole one-thread run on the E. coli pair.
  template <variant V>
  [[gnu::always_inline]] inline void handle_hit(const scan_context& c, int Q, int P, int S);
  template <variant V>
  void handle_run(const scan_context& c, key_run run, int P, int S) {
    handle_run_inline<V>(c, run, P, S);
  }
  // The same in the caller's loop, for the listed scan, whose runs hold a hit or two: the
  // call's own cost is a good part of theirs.
  template <variant V>
  [[gnu::always_inline]] void handle_run_inline(const scan_context& c, key_run run, int P, int S) {
    for (const int* q = run.begin; q < run.end; ++q) {
      const int Q = *q;
      // Positions are ascending, so the self scans stop at the first pair they exclude.
      if constexpr (V == variant::self) {
        if (!(Q < P - tandem_)) break;
      } else if constexpr (V == variant::self_reverse) {
        if (!(Q < c.indexed_size - P)) break;
      }
      handle_hit<V>(c, Q, P, S);
    }
  }
  // Requests a run's first lines: the table step reads the whole run. Counted in entries, so
  // that an empty run (a window without a key has one without an address) takes no pointer
  // arithmetic. Both requests are inlined: GCC takes a call that only reads and prefetches
  // for one without effect, and drops it.
  [[gnu::always_inline]] static void request_run_lines(key_run r) {
    const std::ptrdiff_t entries = std::min<std::ptrdiff_t>(r.end - r.begin, 64);
    for (std::ptrdiff_t i = 0; i < entries; i += 16) __builtin_prefetch(r.begin + i);
  }
  // Requests the table entries of every hit of a run ending at base - diag_offset: the
  // pre-test reads the groups of the diagonal's neighbours; the neighbour search reads the
  // entries up to delta away on either side, which most often straddle two cache lines; the
  // hit then writes its own diagonal's entry. Every hit of the run: the longest runs, of the
  // commonest keys, carry most of the hits.
  [[gnu::always_inline]] void request_table_entries(key_run r, int base) const {
    const std::uint32_t delta_u = static_cast<std::uint32_t>(delta_), last_slot = t_.modulus - 1;
    for (const int* q = r.begin; q < r.end; ++q) {
      const std::uint32_t slot = fold(t_, base - *q);
      __builtin_prefetch(t_.block_latest.data() + (slot >> diagonal_tables::block_shift));
      __builtin_prefetch(t_.last_end.data() + (slot >= delta_u ? slot - delta_u : 0), 1);
      __builtin_prefetch(t_.last_end.data() + std::min(slot + delta_u, last_slot), 1);
    }
  }
  // What the listed scan reads of each pattern's sparse list, held in locals: the scan
  // would otherwise reload them through the lists after every run of hits.
  struct listed_list {
    const int* first;
    const int* positions;
    int span;
    key_run run_at(int i) const { return {positions + first[i], positions + first[i + 1]}; }
  };
  // The listed words of a slice stand for runs at random places in small key lists, which
  // are read as the full scan reads its keys' runs: a word's offsets are requested a dozen
  // words early, its run's first lines six words early, and the diagonal entries of its hits
  // two words early, so that the misses overlap.
  [[gnu::always_inline]] void request_listed(const listed_list* lists, const std::uint64_t* w,
                                             const std::uint64_t* last, int table_base) const {
    constexpr std::ptrdiff_t key_ahead = 12, run_ahead = 6, table_ahead = 2;
    const std::ptrdiff_t left = last - w;
    if (key_ahead < left) {
      const std::uint64_t a = w[key_ahead];
      __builtin_prefetch(lists[listed_pattern(a)].first + listed_key(a));
    }
    if (run_ahead < left) {
      const std::uint64_t a = w[run_ahead];
      request_run_lines(lists[listed_pattern(a)].run_at(listed_key(a)));
    }
    if (request_tables_ && table_ahead < left) {
      const std::uint64_t a = w[table_ahead];
      const listed_list& l = lists[listed_pattern(a)];
      request_table_entries(l.run_at(listed_key(a)), table_base + listed_start(a) + l.span);
    }
  }
  // The hit (R, P) of span S chains to the last hit on diagonal g, which ended at Y and whose
  // last tuple is t (null when that hit was only recorded). Banded: the bands keep the ends.
  template <bool Banded>
  void chain_hit(int R, int P, int S, int g, std::uint32_t g_slot, std::uint32_t own_slot, int Y, tuple* t);
  void single_hit(const scan_context& c, int Q, int P, int R, std::uint32_t slot);
  void handoff(const scan_context& c);
  // The hand-offs a scan that visits only some positions owes before `pos`: those the full
  // scan makes after every position that is a multiple of the period, from next_handoff on.
  void handoffs_before(const scan_context& c, int pos, int& next_handoff) {
    for (; next_handoff < pos; next_handoff += handoff_period) {
      f_.pos = next_handoff;
      handoff(c);
    }
  }
  void finish(const scan_context& c);

  // The last end recorded on a folded diagonal, -1 for none.
  int last_end(std::uint32_t slot) const {
    const std::uint32_t e = t_.last_end[slot];
    return e ? static_cast<int>(e >> 1) : -1;
  }
  void set_last(std::uint32_t slot, int end, tuple* t) {
    t_.last_end[slot] = static_cast<std::uint32_t>(end) << 1 | (t != nullptr);
    if (t) set_tuple(t_, slot, t, end, live_from());
    std::uint32_t& latest = t_.block_latest[slot >> diagonal_tables::block_shift];
    if (latest == 0) t_.touched_blocks.push_back(static_cast<int>(slot >> diagonal_tables::block_shift));
    latest = std::max(latest, static_cast<std::uint32_t>(end));
  }
  void append_list(tuple* head) {
    tuple_list* tl = create_scan_tuple_list(f_.pools, head);
    f_.tl_last->next = tl;
    f_.tl_last = tl;
  }

  const search_settings& s_;
  feature& f_;
  diagonal_tables& t_;
  // Entries ending before this can no longer be reached by any hit of this window or a later one.
  int live_from() const { return f_.pos - rho_; }

  const std::vector<compiled_seed>& seeds_;
  const std::vector<key_list>& keys_;
  const int* const delta_shift_;
  const int delta_;
  const int rho_;
  const int tandem_;
  const int min_span_;
  const bool single_hit_mode_;
  const bool shortcuts_;
  // Whether the hits' table entries are requested ahead (request_table_entries).
  const bool request_tables_;
  // The threshold the single-hit test compares against. The inner thread may raise the
  // feature's threshold (-O) at any moment; taking it only when that thread is idle keeps the
  // result independent of thread timing.
  int single_hit_threshold_ = 0;
};

template <variant V>
void scanner::scan(const scan_context& c) {
  if (f_.enumerators_in_use > 0 && c.scanned_size >= enumerated_scan_min) {
    if (banded()) {
      if (bands() == 1)
        scan_banded<V, true>(c);
      else
        scan_banded<V, false>(c);
    } else {
      need_last_ends(t_);
      scan_enumerated<V>(c);
    }
    return;
  }
  need_last_ends(t_);
  const int E = c.scanned_size;
  const int patterns = static_cast<int>(seeds_.size());
  single_hit_threshold_ = f_.threshold.load();

  // Each window costs three dependent reads at random places: the key's offset in `first`,
  // its run in `listcompress`, and the diagonal tables of every hit. The loop runs a software
  // pipeline over positions so that these misses overlap: the key of a window is computed
  // key_ahead positions early and its offset fetched, its run is fetched run_ahead positions
  // early, and the table entries of its hits table_ahead positions early. A sparse key list
  // (a key space far larger than the chunk) is looked up in its hash table instead.
  constexpr int key_ahead = 12, run_ahead = 6, table_ahead = 2, ring = 16;
  static_assert(key_ahead < ring);
  std::array<std::array<int, ring>, max_seed_patterns> keys;
  // A direct list's run of each window, found once when its lines are requested and kept for
  // the two later stages.
  std::array<std::array<key_run, ring>, max_seed_patterns> runs;
  auto key_at = [&](int k, int p) {
    const compiled_seed& seed = seeds_[k];
    return p <= E - seed.span ? seed_key(c.scanned, p, seed) : -1;
  };
  // The windows' keys one position after the other: a few shifts of a word of letters each.
  std::optional<rolling_keys> rolling;
  if (rolling_keys::usable(seeds_)) rolling.emplace(c.scanned, E, seeds_, 0);
  const bool extracting = bmi2_available();
  if (rolling && std::none_of(keys_.begin(), keys_.end(), [](const key_list& kl) { return kl.sparse; })) {
    switch (patterns) {
      case 1: scan_direct<V, 1>(c, *rolling, extracting); return;
      case 2: scan_direct<V, 2>(c, *rolling, extracting); return;
      case 3: scan_direct<V, 3>(c, *rolling, extracting); return;
      case 4: scan_direct<V, 4>(c, *rolling, extracting); return;
      default: break;
    }
  }
  int rolled[max_seed_patterns];
  auto keys_at = [&](int p) {
    if (rolling) {
      rolling->next(rolled, extracting);
      for (int k = 0; k < patterns; ++k) keys[k][p % ring] = rolled[k];
    } else {
      for (int k = 0; k < patterns; ++k) keys[k][p % ring] = key_at(k, p);
    }
  };
  for (int p = 0; p < key_ahead && p < E; ++p) keys_at(p);
  for (int k = 0; k < patterns; ++k)
    if (!keys_[k].sparse)
      for (int p = 0; p < run_ahead && p < E; ++p) {
        const int key = keys[k][p % ring];
        runs[k][p % ring] = key >= 0 ? keys_[k].direct_run(key) : key_run{nullptr, nullptr};
      }
  for (int pos = 0; pos < E; ++pos) {
    f_.pos = pos;
    if (pos + key_ahead < E) keys_at(pos + key_ahead);
    for (int k = 0; k < patterns; ++k) {
      const key_list& kl = keys_[k];
      std::array<int, ring>& kr = keys[k];
      std::array<key_run, ring>& rr = runs[k];
      if (pos + key_ahead < E) {
        const int ahead = kr[(pos + key_ahead) % ring];
        if (ahead >= 0 && !kl.sparse) __builtin_prefetch(kl.offset.data() + ahead);
      }
      if (!kl.sparse) {
        if (pos + run_ahead < E) {
          const int ahead = kr[(pos + run_ahead) % ring];
          key_run& r = rr[(pos + run_ahead) % ring];
          r = ahead >= 0 ? kl.direct_run(ahead) : key_run{nullptr, nullptr};
          request_run_lines(r);
        }
        if (request_tables_ && pos + table_ahead < E)
          request_table_entries(rr[(pos + table_ahead) % ring], f_.diag_offset + pos + table_ahead + seeds_[k].span);
      }

      const int key = kr[pos % ring];
      if (key < 0) continue;
      // A chunk much shorter than the key space has no position for most windows' keys.
      const key_run run = kl.sparse ? kl.run(key) : rr[pos % ring];
      if (run.begin == run.end) continue;
      const int S = seeds_[k].span;
      handle_run<V>(c, run, pos + S, S);
    }
    if (pos % handoff_period == 0) handoff(c);
  }
  finish(c);
}

// The same stages as the general loop. Each pattern's arrays are held in locals, which the
// general loop reloads through the lists after every run of hits, and the positions that can
// still look ahead run without the checks of the last few: the scan of a small chunk against
// a whole genome is mostly this loop, with few hits a window.
template <variant V, int NP>
void scanner::scan_direct(const scan_context& c, rolling_keys& rolling, bool extracting) {
  const int E = c.scanned_size;
  constexpr int key_ahead = 12, run_ahead = 6, table_ahead = 2;
  constexpr unsigned ring = 16;
  static_assert(key_ahead < static_cast<int>(ring));
  struct direct_list {
    const std::uint16_t* offset;
    const int* block_first;
    int block_shift;
    const int* positions;
    int span;
  };
  direct_list lists[NP];
  for (int k = 0; k < NP; ++k)
    lists[k] = {keys_[k].offset.data(), keys_[k].block_first.data(), keys_[k].block_shift,
                keys_[k].listcompress.data(), seeds_[k].span};
  auto run_of = [](const direct_list& l, int key) __attribute__((always_inline)) {
    if (key < 0) return key_run{nullptr, nullptr};
    return key_run{l.positions + direct_start(l.offset, l.block_first, l.block_shift, key),
                   l.positions + direct_start(l.offset, l.block_first, l.block_shift, key + 1)};
  };
  int keys[NP][ring];
  key_run runs[NP][ring];
  auto roll = [&](unsigned p) __attribute__((always_inline)) {
    int rolled[NP];
    rolling.next(rolled, extracting);
    for (int k = 0; k < NP; ++k) keys[k][p % ring] = rolled[k];
  };
  for (int p = 0; p < key_ahead && p < E; ++p) roll(static_cast<unsigned>(p));
  for (int k = 0; k < NP; ++k)
    for (int p = 0; p < run_ahead && p < E; ++p) runs[k][p % ring] = run_of(lists[k], keys[k][p]);

  // Window pos: its key was found key_ahead windows ago, its run run_ahead ago, and its
  // hits' table entries requested table_ahead ago. Ahead says which later windows exist.
  auto window = [&](int pos, bool key_exists, bool run_exists, bool table_exists) __attribute__((always_inline)) {
    const unsigned u = static_cast<unsigned>(pos);
    f_.pos = pos;
    if (key_exists) roll(u + key_ahead);
    for (int k = 0; k < NP; ++k) {
      const direct_list& l = lists[k];
      if (key_exists) {
        const int ahead = keys[k][(u + key_ahead) % ring];
        if (ahead >= 0) __builtin_prefetch(l.offset + ahead);
      }
      if (run_exists) {
        key_run& r = runs[k][(u + run_ahead) % ring];
        r = run_of(l, keys[k][(u + run_ahead) % ring]);
        request_run_lines(r);
      }
      if (table_exists) request_table_entries(runs[k][(u + table_ahead) % ring], f_.diag_offset + pos + table_ahead + l.span);
      const key_run run = runs[k][u % ring];
      if (run.begin != run.end) handle_run<V>(c, run, pos + l.span, l.span);
    }
    if (pos % handoff_period == 0) handoff(c);
  };
  int pos = 0;
  const bool tables = request_tables_;
  for (; pos + key_ahead < E; ++pos) window(pos, true, true, tables);
  for (; pos < E; ++pos) window(pos, false, pos + run_ahead < E, tables && pos + table_ahead < E);
  finish(c);
}

template <variant V>
void scanner::scan_listed(const scan_context& c, listed_hits& hits, int limit, int chunk_start) {
  need_last_ends(t_);
  single_hit_threshold_ = f_.threshold.load();
  listed_list lists[max_seed_patterns];
  for (std::size_t k = 0; k < seeds_.size(); ++k)
    lists[k] = {keys_[k].first.data(), keys_[k].listcompress.data(), seeds_[k].span};
  // A word's hits end at the window's end less its start's place in the second sequence.
  const int table_base = f_.diag_offset - chunk_start;
  // The hand-offs fall where the full scan makes them: after the hits of every position that
  // is a multiple of the period, whether or not that position has hits of its own.
  int next_handoff = 0;
  // A slice holds every word of each of its positions.
  for (const std::uint64_t* w = hits.next();; w = hits.next()) {
    const std::uint64_t* const last = hits.slice_end();
    if (w == last) {
      if (!hits.fill_next_slice()) break;
      continue;
    }
    while (w < last && listed_start(*w) < limit) {
      const int start = listed_start(*w);
      const int pos = start - chunk_start;
      handoffs_before(c, pos, next_handoff);
      f_.pos = pos;
      for (; w < last && listed_start(*w) == start; ++w) {
        request_listed(lists, w, last, table_base);
        const listed_list& l = lists[listed_pattern(*w)];
        handle_run_inline<V>(c, l.run_at(listed_key(*w)), pos + l.span, l.span);
      }
    }
    hits.take_to(w);
    if (w < last) break;
  }
  handoffs_before(c, c.scanned_size, next_handoff);
  finish(c);
}

template <variant V>
void scanner::scan_enumerated(const scan_context& c) {
  single_hit_threshold_ = f_.threshold.load();
  hit_ring ring;
  ring.blocks = (c.scanned_size + enumerated_block - 1) / enumerated_block;
  for (int i = 0; i < enumerated_ring; ++i) {
    ring.filled[i].store(0);
    ring.consumed[i].store(i - enumerated_ring + 1);
  }
  const int helpers = std::min<int>(f_.enumerators_in_use, static_cast<int>(f_.enumerators.size()));
  // Their processor time is the scan's.
  std::vector<std::int64_t> ticks(static_cast<std::size_t>(helpers), 0);
  for (int i = 0; i < helpers; ++i)
    f_.enumerators[static_cast<std::size_t>(i)]->run([this, &c, &ring, &ticks, i] {
      const std::int64_t start = thread_clock();
      enumerate_blocks(seeds_, keys_, c.scanned, c.scanned_size, ring);
      ticks[static_cast<std::size_t>(i)] = thread_clock() - start;
    });

  int next_handoff = 0;
  const std::uint32_t* last_end = t_.last_end.data();
  const std::uint32_t* block_latest = t_.block_latest.data();
  for (int b = 0; b < ring.blocks; ++b) {
    const int slot = b % enumerated_ring;
    for (int got = ring.filled[slot].load(std::memory_order_acquire); got != b + 1;
         got = ring.filled[slot].load(std::memory_order_acquire))
      ring.filled[slot].wait(got, std::memory_order_acquire);
    const std::vector<enumerated_run>& runs = ring.slots[slot];
    const int block_start = b * ring.block;
    const std::size_t n = runs.size();
    for (std::size_t i = 0; i < n; ++i) {
      // The same reads ahead as the full scan: the run's positions a few runs early, the
      // diagonal entries of its first hits two runs early where the tables outgrow the cache.
      if (i + 6 < n) __builtin_prefetch(runs[i + 6].begin);
      if (request_tables_ && i + 2 < n) {
        const enumerated_run& ahead = runs[i + 2];
        const int base = f_.diag_offset + ahead.pos(block_start) + seeds_[static_cast<std::size_t>(ahead.pattern())].span;
        const int* q_end = ahead.begin + std::min<std::uint32_t>(ahead.count, 16);
        for (const int* q = ahead.begin; q < q_end; ++q) {
          const std::uint32_t slot_ahead = fold(t_, base - *q);
          __builtin_prefetch(block_latest + (slot_ahead >> diagonal_tables::block_shift));
          __builtin_prefetch(last_end + slot_ahead, 1);
        }
      }
      const enumerated_run& r = runs[i];
      const int pos = r.pos(block_start);
      handoffs_before(c, pos, next_handoff);
      f_.pos = pos;
      const int S = seeds_[static_cast<std::size_t>(r.pattern())].span;
      handle_run<V>(c, r.run(), pos + S, S);
    }
    ring.consumed[slot].store(b + 1, std::memory_order_release);
    ring.consumed[slot].notify_all();
  }
  for (int i = 0; i < helpers; ++i) f_.enumerators[static_cast<std::size_t>(i)]->wait();
  for (std::int64_t t : ticks) f_.time_chain += t;
  handoffs_before(c, c.scanned_size, next_handoff);
  finish(c);
}

template <variant V, bool Single>
void scanner::scan_banded(const scan_context& c) {
  hit_ring ring;
  ring.block = banded_block;
  ring.blocks = (c.scanned_size + banded_block - 1) / banded_block;
  ring.depth = banded_ring_depth;
  const int bands = this->bands();
  band_split split;
  split.bands = bands;
  split.modulus = t_.modulus;
  split.reciprocal = t_.reciprocal;
  split.delta = delta_;
  split.diag_offset = f_.diag_offset;
  split.tandem = tandem_;
  split.indexed_size = c.indexed_size;
  constexpr std::uint64_t group = diagonal_tables::block_diagonals;
  for (int d = 0; d <= bands; ++d)
    split.first[d] = static_cast<std::uint32_t>(std::uint64_t{t_.modulus} * d / bands / group * group);
  split.first[bands] = t_.modulus;
  ring.banded = true;
  for (int i = 0; i < ring.depth; ++i) {
    ring.filled[i].store(0);
    ring.consumed[i].store(i - ring.depth + 1);
    ring.bands_reading[i].store(bands);
  }
  grow_table(t_.band_ends, t_.modulus);
  std::vector<band_output> outputs(static_cast<std::size_t>(bands));
  std::vector<std::unique_ptr<band_search<V, Single>>> searches;
  for (int d = 0; d < bands; ++d) {
    band_output& o = outputs[static_cast<std::size_t>(d)];
    for (int i = 0; i < band_ring; ++i) {
      o.filled[i].store(0);
      o.consumed[i].store(i - band_ring + 1);
    }
    searches.push_back(std::make_unique<band_search<V, Single>>(s_, split, d, t_));
  }
  const int helpers = std::min<int>(f_.enumerators_in_use, static_cast<int>(f_.enumerators.size()));
  // Their processor time is the scan's.
  std::vector<std::int64_t> ticks(static_cast<std::size_t>(helpers + bands), 0);
  for (int i = 0; i < helpers; ++i)
    f_.enumerators[static_cast<std::size_t>(i)]->run([this, &c, &ring, &ticks, i] {
      const std::int64_t start = thread_clock();
      enumerate_blocks(seeds_, keys_, c.scanned, c.scanned_size, ring);
      ticks[static_cast<std::size_t>(i)] = thread_clock() - start;
    });
  for (int d = 0; d < bands; ++d)
    f_.band_threads[static_cast<std::size_t>(d)]->run([&searches, &ring, &outputs, &ticks, d, helpers] {
      const std::int64_t start = thread_clock();
      searches[static_cast<std::size_t>(d)]->run(ring, outputs[static_cast<std::size_t>(d)]);
      ticks[static_cast<std::size_t>(helpers + d)] = thread_clock() - start;
    });

  int next_handoff = 0;
  std::vector<std::size_t> at(static_cast<std::size_t>(bands));
  for (int b = 0; b < ring.blocks; ++b) {
    const int slot = b % band_ring;
    for (band_output& o : outputs) wait_for(o.filled[slot], b + 1);
    std::fill(at.begin(), at.end(), 0);
    for (;;) {
      // The next hit in scan order among the bands'.
      const band_event* e = nullptr;
      int from = -1;
      for (int d = 0; d < bands; ++d) {
        const band_events& events = outputs[static_cast<std::size_t>(d)].slots[slot];
        const std::size_t i = at[static_cast<std::size_t>(d)];
        if (i < events.size && (!e || events.buffer[i].order < e->order)) {
          e = &events.buffer[i];
          from = d;
        }
      }
      if (!e) break;
      ++at[static_cast<std::size_t>(from)];
      const int pos = e->P - e->S;
      handoffs_before(c, pos, next_handoff);
      f_.pos = pos;
      const std::uint32_t g_slot = fold(t_, e->g);
      chain_hit<true>(e->R, e->P, e->S, e->g, g_slot, e->g == e->R ? g_slot : fold(t_, e->R), e->Y,
                      tuple_recorded_at(t_, g_slot, e->Y));
    }
    for (band_output& o : outputs) publish(o.consumed[slot], b + 1);
  }
  for (int i = 0; i < helpers; ++i) f_.enumerators[static_cast<std::size_t>(i)]->wait();
  for (int d = 0; d < bands; ++d) f_.band_threads[static_cast<std::size_t>(d)]->wait();
  for (std::int64_t t : ticks) f_.time_chain += t;
  for (const auto& search : searches) f_.single_hits += search->hits_kept;
  // The bands wrote their ends all over the table: it is cleared whole for the next scan.
  std::fill_n(t_.band_ends.begin(), t_.modulus, std::uint16_t{0});
  handoffs_before(c, c.scanned_size, next_handoff);
  finish(c);
}

template <variant V>
void scanner::handle_hit(const scan_context& c, int Q, int P, int S) {
  const int rho = rho_;
  const int pos = f_.pos;
  const int R = f_.diag_offset + P - Q;

  // R itself lies inside: Q is a window end of the indexed chunk, so S <= Q <= its length.
  const auto [lo, hi] = reachable_diagonals<V>(pos, P, f_.diag_offset);

  // A partner must have ended at P - rho or later. The neighbour search reads only diagonals
  // in [R - delta, R + delta] clamped to [lo, hi]; when no group covering them holds an end
  // that recent, none of them can pass, and the search would find nothing.
  const std::uint32_t M = t_.modulus;
  const std::uint32_t own_slot = fold(t_, R);
  // The entry of diagonal g, which lies within delta of R.
  auto slot_of = [own_slot, R, M](int g) {
    const int s = static_cast<int>(own_slot) + (g - R);
    return static_cast<std::uint32_t>(s < 0 ? s + static_cast<int>(M) : s >= static_cast<int>(M) ? s - static_cast<int>(M) : s);
  };
  int found = -1, Y = -1;
  std::uint32_t found_slot = 0;
  bool found_tuple = false;
  constexpr int shift = diagonal_tables::block_shift;
  if (shortcuts_ && delta_ < nearest_lanes / 2 && R - delta_ >= lo && R + delta_ <= hi &&
      own_slot >= static_cast<std::uint32_t>(delta_) && own_slot - delta_ + nearest_lanes <= M) {
    // Most hits: no diagonal of the search clamped, their entries one row of the table that
    // spans one or two groups, tested side by side and the first the search would reach
    // taken. The clamped and wrapping searches, and the plain routine, go diagonal by
    // diagonal.
    const std::uint32_t first_slot = own_slot - static_cast<std::uint32_t>(delta_);
    const std::uint32_t* latest = t_.block_latest.data();
    const std::uint32_t group_end =
        std::max(latest[first_slot >> shift], latest[(first_slot + 2 * static_cast<std::uint32_t>(delta_)) >> shift]);
    if (static_cast<int>(group_end) >= P - rho) {
      const int d = nearest_chaining_end(t_.last_end.data() + first_slot, delta_, P - rho);
      if (d != no_chaining_end) {
        found = R + d;
        found_slot = first_slot + static_cast<std::uint32_t>(delta_ + d);
        const std::uint32_t e = t_.last_end[found_slot];
        Y = static_cast<int>(e >> 1);
        found_tuple = e & 1u;
      }
    }
  } else {
    const int a = std::max(lo, R - delta_), b = std::min(hi, R + delta_);
    bool recent = !shortcuts_;
    if (!recent) {
      // The entries of [a, b] run from slot_of(a) on, wrapping past the modulus at most once.
      const std::uint32_t first_slot = slot_of(a);
      const std::uint32_t last_slot = first_slot + static_cast<std::uint32_t>(b - a);
      const std::uint32_t* latest = t_.block_latest.data();
      auto any_recent = [latest, P, rho](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t g = from >> shift; g <= to >> shift; ++g)
          if (static_cast<int>(latest[g]) >= P - rho) return true;
        return false;
      };
      recent = last_slot < M ? any_recent(first_slot, last_slot)
                             : any_recent(first_slot, M - 1) || any_recent(0, last_slot - M);
    }
    if (recent) {
      const int shifts = 2 * delta_ + 1;
      for (int i = 0; i < shifts; ++i) {
        int g = R;
        if (i > 0) g = std::clamp(R + delta_shift_[i], lo, hi);
        const std::uint32_t slot = slot_of(g);
        const std::uint32_t e = t_.last_end[slot];
        if (e == 0) continue;
        const int y = static_cast<int>(e >> 1);
        if (y >= P - rho && y - g >= P - R - rho) {
          found = g;
          found_slot = slot;
          Y = y;
          found_tuple = e & 1u;
          break;
        }
      }
    }
  }

  if (found >= 0) {
    // The chaining ends in recording the hit's tuple in the last-tuple table, whose home
    // entry is a miss at a place only the hash knows: it is requested before the partner's
    // tuple is looked up and read.
    request_tuple_entry(t_, own_slot);
    chain_hit<false>(R, P, S, found, found_slot, own_slot, Y, found_tuple ? tuple_at(t_, found_slot) : nullptr);
    return;
  }

  if (single_hit_mode_) {
    const int own = last_end(own_slot);
    const int limit = V == variant::general ? P - rho : pos - rho;
    if (own < 0 || own < limit) {
      single_hit(c, Q, P, R, own_slot);
      ++f_.single_hits;
      return;
    }
  }
  set_last(own_slot, P, nullptr);
  ++f_.single_hits;
}

template <bool Banded>
void scanner::chain_hit(int R, int P, int S, int g, std::uint32_t g_slot, std::uint32_t own_slot, int Y, tuple* t) {
  if (!t) {
    // The earlier hit was only recorded: it becomes the first tuple of a new chain. Its
    // pattern is not kept, so it gets the smallest span.
    t = CreateTuple(f_.pools, Y, g, min_span_);
    append_list(t);
    set_tuple(t_, g_slot, t, Y, live_from());
    if constexpr (!Banded) t_.last_end[g_slot] |= 1u;
    ++f_.chains_built;
  }
  // u now ends at the diagonal's last end, so it becomes the diagonal's last tuple. A pointer
  // left on an older tuple could outlive that tuple's chain, which the inner thread may
  // assemble and release meanwhile. The bands have recorded the end and counted the hit.
  auto record = [this, own_slot, P](tuple* u) {
    if constexpr (Banded) {
      set_tuple(t_, own_slot, u, P, live_from());
    } else {
      set_last(own_slot, P, u);
      ++f_.single_hits;
    }
  };
  tuple* last = t;
  for (tuple* u = t; u; u = u->next) {
    last = u;
    if (u->diag == R && P - u->pos <= S + 1) {
      if (P - u->pos < 0) return;  // behind the end of its tuple: ignored
      u->size += P - u->pos;
      store_pos(*u, P);
      record(u);
      return;
    }
  }
  tuple* n = CreateTuple(f_.pools, P, R, S);
  store_next(*last, n);
  record(n);
}

void scanner::single_hit(const scan_context& c, int Q, int P, int R, std::uint32_t slot) {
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
    set_last(slot, H, t);
    append_list(t);
  } else {
    set_last(slot, P, nullptr);
  }
}

void scanner::handoff(const scan_context& c) {
  ProgressDots(c.progress_offset + f_.pos, c.progress_total, f_);
  charge(f_, f_.time_chain);
  f_.thread.wait();
  f_.time_align += std::exchange(f_.inner_ticks, 0);
  // The inner thread is idle: the records it released can be reused from here on.
  f_.pools.recycle();
  single_hit_threshold_ = f_.threshold.load();
  // The pass takes only lists before the last one, and only those whose tuples all end before
  // pos - rho_delta; every tuple of the scan ends at 1 or later. When no list can qualify the
  // pass would change nothing, so none is handed over (every chunk's hand-off at position 0
  // is such a one).
  const tuple_list* first_list = f_.tl_first->next;
  const bool nothing_closed =
      shortcuts_ && (first_list == nullptr || first_list == f_.tl_last || f_.pos - s_.rho_delta <= 1);
  if (!nothing_closed) {
    closed_flush_task task{&s_, &f_, f_.pos, f_.tl_last, c.indexed, c.indexed_size, c.scanned, c.scanned_size};
    // The pass gives the same chains the same alignments wherever it runs: it takes only
    // chains the scan can no longer reach, and the scan reads the threshold it may raise only
    // at the next hand-off.
    if (!f_.inner_thread) {
      FlushClosedTupleLists(task);
    } else {
      f_.thread.run([task] {
        const std::int64_t start = thread_clock();
        FlushClosedTupleLists(task);
        task.f->inner_ticks += thread_clock() - start;
      });
    }
  }
  charge(f_, f_.time_align);
}

void scanner::finish(const scan_context& c) {
  ProgressDots(c.progress_offset + c.scanned_size, c.progress_total, f_);
  charge(f_, f_.time_chain);
  f_.thread.wait();
  f_.time_align += std::exchange(f_.inner_ticks, 0);
  f_.pools.recycle();
  FlushTupleLists(s_, c.indexed, c.indexed_size, c.scanned, c.scanned_size, f_);
  f_.pools.recycle();
}

// Key lists of every pattern over the indexed chunk, and the start of a scan.
void begin_scan(const search_settings& settings, std::vector<key_list>& keys, const std::uint8_t* indexed,
                int indexed_size, int diag_offset, feature& f, key_lookups lookups = key_lookups::by_key,
                std::optional<key_layout> layout = std::nullopt) {
  f.pools.recycle();
  if (f.tl_first) f.pools.lists.give_back(f.tl_first);
  f.tl_first = CreateTupleList(f.pools);
  f.tl_last = f.tl_first;
  f.diag_offset = diag_offset;

  restart_time(f);
  keys.resize(settings.seeds.size());
  for (std::size_t k = 0; k < settings.seeds.size(); ++k)
    CreateKeyList(indexed, indexed_size, settings.seeds[k], settings.trim, f, keys[k], layout.value_or(settings.key_lists),
                  lookups);
  prepare_tables(f.diagonals, fold_modulus(settings, indexed_size));
  charge(f, f.time_preproc);
}

// One scanned chunk, every window or only the listed ones that start before `limit`.
template <variant V>
void scan_windows(scanner& sc, const scan_context& c, listed_hits* hits, int limit) {
  if (hits)
    sc.scan_listed<V>(c, *hits, limit, c.progress_offset);
  else
    sc.scan<V>(c);
}

}  // namespace

void ProgressDots(double done, double total, feature& f) {
  if (total > 0) f.scan_fraction.store(static_cast<float>(done / total), std::memory_order_relaxed);
  const int budget = f.dot_budget;
  while (total * f.dots < done * budget && f.dots <= budget - 1) {
    write_error_text(".");
    std::fflush(nullptr);
    ++f.dots;
  }
}

second_index index_second_sequence(const search_settings& s, const sequence_view& second) {
  second_index index;
  for (const compiled_seed& seed : s.seeds) index.seeds.push_back(index_sequence_windows(second, seed));
  return index;
}

bool chunk_reads_second_index(const search_settings& s, int chunk_size) {
  for (const compiled_seed& seed : s.seeds)
    if (!sparse_keys(seed.weight, chunk_size >= seed.span ? chunk_size - seed.span + 1 : 0)) return false;
  return true;
}

// What one scan builds, in the arrays the thread's last scan left: with many small chunks,
// fresh arrays for every chunk and strand (a dozen or more, some grown a doubling at a time)
// cost more in the allocator's lock, which all threads share, than the work they hold.
// `Trim` gives up what is too large to keep.
template <class T, void (*Trim)(T&)>
class kept_by_thread {
 public:
  kept_by_thread() : value_(std::move(spare())) {}
  kept_by_thread(const kept_by_thread&) = delete;
  kept_by_thread& operator=(const kept_by_thread&) = delete;
  ~kept_by_thread() {
    Trim(value_);
    spare() = std::move(value_);
  }
  T& get() { return value_; }

 private:
  static T& spare() {
    thread_local T value;
    return value;
  }
  T value_;
};

void trim_key_lists(std::vector<key_list>& lists) {
  constexpr std::size_t kept_bytes = 64 * 1024;  // a list
  for (key_list& kl : lists)
    if (kl.capacity_bytes() > kept_bytes) kl = key_list{};
}
void trim_listed_hits(listed_hits& hits) {
  if (hits.kept_bytes() > hits.kept_limit()) hits = listed_hits{};
}
using scan_key_lists = kept_by_thread<std::vector<key_list>, trim_key_lists>;
using reused_listed_hits = kept_by_thread<listed_hits, trim_listed_hits>;

int Assemble(const search_settings& settings, const std::uint8_t* indexed, int indexed_size,
             const sequence_view& second, feature& f, const second_index* index, int own_chunk) {
  // A chunk whose lists are all sparse takes its hits listed through the index, and so reads
  // its lists by key index only.
  const bool listed = index != nullptr && settings.scan_shortcuts &&
                     (settings.key_lists == key_layout::sparse ||
                      (settings.key_lists == key_layout::automatic && chunk_reads_second_index(settings, indexed_size)));
  // A chunk that scans the whole second sequence looks its lists up at every window of it: a
  // direct list, one offset per key, costs less to fill than the scan and spares it a hash
  // lookup at each window (a 50 kb chunk against a 1.65 Mb genome: half the processor time).
  // Taken where its offsets (2 bytes a key) hold no more bytes than the second sequence has
  // letters, and 2 MB at most, since every worker holds one per seed.
  std::optional<key_layout> layout;
  constexpr int most_direct_weight = 20;
  if (!listed && settings.key_lists == key_layout::automatic &&
      std::all_of(settings.seeds.begin(), settings.seeds.end(), [&second](const compiled_seed& seed) {
        return seed.weight <= most_direct_weight && (std::int64_t{2} << seed.weight) <= second.size;
      }))
    layout = key_layout::direct;
  scan_key_lists reused;
  std::vector<key_list>& keys = reused.get();
  begin_scan(settings, keys, indexed, indexed_size, indexed_size, f,
             listed ? key_lookups::by_index_only : key_lookups::by_key, layout);
  scanner sc(settings, f, keys);
  f.chunk = 0;

  reused_listed_hits reused_hits;
  listed_hits* hits = nullptr;
  if (listed) {
    hits = &reused_hits.get();
    hits->start(keys, *index, second.size, settings.listed_slices);
  }
  for (int j = 0; j < second.nbchunks; ++j) {
    const int start = second.chunk_starts[j];
    const int size = second.chunk_sizes[j];
    if (hits && !hits->any_before(start + size)) {
      // A chunk without a hit: its scan would create no chain, so its hand-offs and its final
      // flush would find nothing to do; only its progress dots and its number remain.
      ProgressDots(start + size, second.size, f);
      ++f.chunk;
      continue;
    }
    reset_tables(f.diagonals);
    scan_context c{indexed, indexed_size, second.chunk(j), size, start, second.size};
    if (j != own_chunk) {
      scan_windows<variant::general>(sc, c, hits, start + size);
    } else if (f.reverse) {
      scan_windows<variant::self_reverse>(sc, c, hits, start + size);
    } else {
      // The forward self scan counts its diagonals from the identity, as a one-record file does.
      f.diag_offset = 0;
      scan_windows<variant::self>(sc, c, hits, start + size);
      f.diag_offset = indexed_size;
    }
    ++f.chunk;
    charge(f, f.time_align);
  }
  return 0;
}

int AssembleSelfReverse(const search_settings& settings, const std::uint8_t* reverse, const std::uint8_t* forward,
                        int size, feature& f) {
  scan_key_lists reused;
  std::vector<key_list>& keys = reused.get();
  begin_scan(settings, keys, reverse, size, size, f);
  scanner sc(settings, f, keys);
  scan_context c{reverse, size, forward, size, 0, size};
  sc.scan<variant::self_reverse>(c);
  charge(f, f.time_align);
  return 0;
}

int AssembleSelf(const search_settings& settings, const std::uint8_t* sequence, int size, feature& f) {
  scan_key_lists reused;
  std::vector<key_list>& keys = reused.get();
  begin_scan(settings, keys, sequence, size, 0, f);
  scanner sc(settings, f, keys);
  scan_context c{sequence, size, sequence, size, 0, size};
  sc.scan<variant::self>(c);
  charge(f, f.time_align);
  return 0;
}

}  // namespace vesk

#include "seeds/assembly.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"
#include "extend/bridge_bound.h"
#include "extend/xdrop.h"
#include "stats/alignment_measures.h"

namespace vesk {

namespace {

// Everything the assembly of one chain reads, taken once per flush from the settings.
class chain_assembler {
 public:
  chain_assembler(const search_settings& s, const std::uint8_t* first, int first_size,
                  const std::uint8_t* second, int second_size, feature& f)
      : sc_(s.scoring),
        bounds_(s.bridge_bounds),
        first_(first),
        first_size_(first_size),
        second_(second),
        second_size_(second_size),
        f_(f),
        m_(f.diag_offset),
        buffer_limit_(f.buffer01_limit),
        x_(s.xdrop),
        rho_(s.rho),
        room_limit_(s.rho_delta),
        max_abs_cost_(s.max_abs_cost),
        max_output_(s.max_output),
        entropy_limit_(s.entropy_limit) {}

  void assemble(tuple_list& list);

 private:
  int end1(const tuple& t) const { return tuple_end1(t, m_); }
  int start1(const tuple& t) const { return tuple_start1(t, m_); }
  static int end2(const tuple& t) { return tuple_end2(t); }
  static int start2(const tuple& t) { return tuple_start2(t); }

  int score(const tuple& t) const {
    return SegmentScore(sc_, first_, start1(t), second_, start2(t), t.size);
  }
  bool within_reach(const tuple& a, const tuple& b) const {
    return start1(b) - end1(a) <= rho_ && start2(b) - end2(a) <= rho_;
  }
  int gap(const tuple& a, const tuple& b, int bound) const;
  int gap_above(const tuple& a, const tuple& b, int bound, long long settles) const;
  void emit(tuple_list& list, tuple* before, tuple* first, tuple* last, int run_score);

  const alignment_scoring sc_;
  const bridge_bound_table& bounds_;
  const std::uint8_t* first_;
  int first_size_;
  const std::uint8_t* second_;
  int second_size_;
  feature& f_;
  int m_;
  std::size_t buffer_limit_;
  int x_;
  int rho_;
  int room_limit_;
  int max_abs_cost_;
  int max_output_;
  double entropy_limit_;
};

int chain_assembler::gap(const tuple& a, const tuple& b, int bound) const {
  const int g1 = start1(b) - end1(a);
  const int g2 = start2(b) - end2(a);
  const int skew = std::abs(g1 - g2);
  // Overlapping runs have no region to align; their bridge is estimated: the overlap is paid
  // at the largest substitution cost, the diagonal change as one gap. Computed wide and held
  // at minus infinity, since a matrix given with -C may hold large costs.
  if (g1 < 0 || g2 < 0) {
    const long long estimate = static_cast<long long>(std::min(g1, g2)) * max_abs_cost_ +
                               sc_.gap_open + static_cast<long long>(skew) * sc_.gap_extend;
    return static_cast<int>(std::max<long long>(estimate, minus_infinity));
  }
  // The bridge's band spans both diagonals. A band too wide for the work rows means a change
  // of about a million diagonals, a gap of millions of points: such a bridge never pays.
  const std::size_t cells = 4 * (2 * static_cast<std::size_t>(sc_.delta) + 3 + skew);
  if (cells > buffer_limit_) return -bound;
  return GapScore(sc_, first_, end1(a), g1, second_, end2(a), g2, bound, extension_rows(f_, cells));
}

// gap(a, b, bound) where it is above `settles`; where it is not, any value from -bound up to
// `settles`, most often the bridge's upper bound instead of the exact programme: for the tests
// that only compare a bridge with a value, and read it no further when it falls short.
int chain_assembler::gap_above(const tuple& a, const tuple& b, int bound, long long settles) const {
  if (bounds_.usable) {
    const int g1 = start1(b) - end1(a), g2 = start2(b) - end2(a);
    int upper = 0;
    if (g1 > 0 && g2 > 0 &&
        gap_score_upper_bound(bounds_, sc_, first_, end1(a), g1, second_, end2(a), g2, upper)) {
      // GapScore is its band's end cell, or -bound when the floor closes the band.
      const int most = std::max(upper, -bound);
      if (most <= settles) return most;
    }
  }
  return gap(a, b, bound);
}

void chain_assembler::emit(tuple_list& list, tuple* before, tuple* first, tuple* last,
                           int run_score) {
  const int L = room_limit_;
  const int begin1 = start1(*first), begin2 = start2(*first);
  const int finish1 = end1(*last), finish2 = end2(*last);
  const int a1 = std::min(std::max(begin1, 0), L);
  const int a2 = std::min(std::max(begin2, 0), L);
  const int b1 = std::min(std::max(first_size_ - finish1, 0), L);
  const int b2 = std::min(std::max(second_size_ - finish2, 0), L);

  // The greedy walks are cheaper but need the whole window on both sequences; a border that
  // cuts the window leaves the test to the banded routine.
  const bool greedy_left = a1 == L && a2 == L;
  const bool greedy_right = b1 == L && b2 == L;
  int* const rows = extension_rows(f_, 4 * (2 * static_cast<std::size_t>(sc_.delta) + 3));

  int left_score = 0, left1 = begin1, left2 = begin2;
  if (greedy_left)
    ExtendLeftGreedy(sc_, first_, begin1, a1, second_, begin2, a2, x_, left_score, left1, left2);
  else
    ExtendLeftBanded(sc_, first_, begin1, a1, second_, begin2, a2, x_, left_score, left1, left2,
                     rows);
  int right_score = 0, right1 = finish1, right2 = finish2;
  if (greedy_right)
    ExtendRightGreedy(sc_, first_, finish1, b1, second_, finish2, b2, x_, right_score, right1,
                      right2);
  else
    ExtendRightBanded(sc_, first_, finish1, b1, second_, finish2, b2, x_, right_score, right1,
                      right2, rows);

  const int total = run_score + left_score + right_score;
  CheckOutputLimit(f_, total, max_output_);
  // The limit may have just been raised by this very candidate.
  const bool accepted = total > f_.threshold.load() &&
                        Entropy(first_, left1, right1 - left1, 3) > entropy_limit_ &&
                        Entropy(second_, left2, right2 - left2, 3) > entropy_limit_;
  if (!accepted) {
    remove_tuple_run(f_.pools, list, before, first, last);
    return;
  }

  // The stored alignment always carries the banded extensions, whichever routine tested it.
  if (greedy_left) {
    left_score = 0;
    left1 = begin1;
    left2 = begin2;
    ExtendLeftBanded(sc_, first_, begin1, a1, second_, begin2, a2, x_, left_score, left1, left2,
                     rows);
  }
  if (greedy_right) {
    right_score = 0;
    right1 = finish1;
    right2 = finish2;
    ExtendRightBanded(sc_, first_, finish1, b1, second_, finish2, b2, x_, right_score, right1,
                      right2, rows);
  }
  CreateMA(left1, left2, right1, right2, list, before, first, last,
           run_score + left_score + right_score, f_);
}

// The group head..cur is always at the front of the chain: every tuple before it has been
// emitted or released, so a group is emitted with no tuple before it.
void chain_assembler::assemble(tuple_list& list) {
  tuple* head = list.head;
  if (!head) return;
  tuple* cur = head;
  int G = score(*head);
  tuple* prev = nullptr;
  int P = 0;
  tuple* next = head->next;

  while (next) {
    const int N = score(*next);
    // Only a bridge that joins is read further: T > max(G, N) when it scores above -min(G, N).
    const int J = gap_above(*cur, *next, N + x_, -static_cast<long long>(std::min(G, N))) + N;
    const int T = G + J;

    if (T > std::max(G, N)) {
      // Look-ahead: a stronger run within reach that is better bridged straight from cur
      // makes the runs before it detours.
      tuple* jump = nullptr;
      tuple* before_jump = next;
      for (tuple* nn = next->next; nn && within_reach(*cur, *nn); before_jump = nn, nn = nn->next) {
        const int Snn = score(*nn);
        if (Snn <= N) continue;
        const int D = gap_above(*cur, *nn, Snn + x_, -static_cast<long long>(Snn)) + Snn;
        if (D <= 0) continue;
        const int V = Snn + J + gap(*next, *nn, Snn + x_);
        if (V < D) {
          jump = nn;
          break;
        }
      }
      if (jump) {
        RESOLVE_OVERLAPS(*cur, *jump, m_);
        remove_tuple_run(f_.pools, list, cur, next, before_jump);
        next = jump;
        continue;
      }
      RESOLVE_OVERLAPS(*cur, *next, m_);
      prev = cur;
      P = G;
      cur = next;
      G = T;
      next = cur->next;
      continue;
    }

    // Drop cur: bridging prev straight to next pays at least as much as either side alone.
    if (prev && within_reach(*prev, *next)) {
      const int A = P + N + gap_above(*prev, *next, N + x_, static_cast<long long>(std::max(G, N)) - P - N - 1);
      if (A >= std::max(G, N)) {
        RESOLVE_OVERLAPS(*prev, *next, m_);
        remove_tuple_run(f_.pools, list, prev, cur, cur);
        cur = next;
        G = A;
        next = cur->next;
        continue;
      }
    }

    // Drop next: the run after it continues the group better.
    tuple* nn = next->next;
    if (nn && within_reach(*cur, *nn)) {
      const int Snn = score(*nn);
      const int B = Snn + G + gap_above(*cur, *nn, N + x_, -static_cast<long long>(std::min(Snn, G)) - 1);
      if (B >= std::max(Snn, G)) {
        RESOLVE_OVERLAPS(*cur, *nn, m_);
        remove_tuple_run(f_.pools, list, cur, next, next);
        prev = cur;
        P = G;
        cur = nn;
        G = B;
        next = nn->next;
        continue;
      }
    }

    if (N < G) {
      // Split: the weaker run leaves the group and stands alone.
      if (N > f_.threshold.load())
        emit(list, cur, next, next, N);
      else
        remove_tuple_run(f_.pools, list, cur, next, next);
      next = cur->next;
      continue;
    }

    // Close the group: next is the start of a stronger one.
    assert(list.head == head);
    if (G > f_.threshold.load())
      emit(list, nullptr, head, cur, G);
    else
      remove_tuple_run(f_.pools, list, nullptr, head, cur);
    head = cur = next;
    G = N;
    prev = nullptr;
    P = 0;
    next = cur->next;
  }

  assert(list.head == head);
  emit(list, nullptr, head, cur, G);
}

// Requests the letters a chain's assembly reads first, and its second tuple, once its head
// tuple is in cache.
void request_letters(tuple& head, const std::uint8_t* first, int first_size, const std::uint8_t* second,
                     int second_size, int diag_offset) {
  const int end2 = load_pos(head);
  const int end1 = diag_offset + end2 - head.diag;
  // The run and the greedy walks on either side of it.
  for (int d : {-48, -8, 32}) {
    __builtin_prefetch(first + std::clamp(end1 + d, 0, std::max(first_size - 1, 0)));
    __builtin_prefetch(second + std::clamp(end2 + d, 0, std::max(second_size - 1, 0)));
  }
  if (tuple* second_tuple = load_next(head)) __builtin_prefetch(second_tuple);
}

// The chains come in list order, and each one's records and letters lie at random places in
// memory: requested a few chains ahead, they arrive while the chains before are assembled.
// Each step reads one list further: its record was requested a step earlier, the head tuple
// of the list reached the step before that, so only addresses already in cache are read.
// Of a tuple of a chain the scan may still extend, only the end (read atomically) and the
// diagonal (never changed by the scan) are read.
class chain_prefetcher {
 public:
  chain_prefetcher(tuple_list* from, const tuple_list* stop, const std::uint8_t* first, int first_size,
                   const std::uint8_t* second, int second_size, int diag_offset, bool with_letters = true)
      : with_letters_(with_letters),
        ahead_(from),
        stop_(stop),
        first_(first),
        first_size_(first_size),
        second_(second),
        second_size_(second_size),
        m_(diag_offset) {
    for (int i = 0; i < distance; ++i) step();
  }

  // Once per list the caller moves on.
  void step() {
    if (const tuple_list* ready = reached_) {
      reached_ = nullptr;
      if (tuple* head = ready->head; head && with_letters_) letters(*head);
    }
    tuple_list* r = ahead_;
    if (!r) return;
    // The link of the stopping list is the scan's to write; its head was set before.
    ahead_ = r == stop_ ? nullptr : r->next;
    if (ahead_) __builtin_prefetch(ahead_);
    if (r->head) __builtin_prefetch(r->head);
    reached_ = r;
  }

 private:
  static constexpr int distance = 4;

  void letters(tuple& head) { request_letters(head, first_, first_size_, second_, second_size_, m_); }

  const bool with_letters_;
  tuple_list* ahead_;
  const tuple_list* reached_ = nullptr;
  const tuple_list* stop_;
  const std::uint8_t* first_;
  int first_size_;
  const std::uint8_t* second_;
  int second_size_;
  int m_;
};

// Counts, assembles and unlinks one chain; `current` moves on to the list after it.
void assemble_and_remove(chain_assembler& assembler, feature& f, tuple_list*& current,
                         tuple_list* previous, tuple_list** last) {
  ++f.align_tested;
  assembler.assemble(*current);
  current = unlink_tuple_list(f.pools, current, previous, last);
}

}  // namespace

void FlushTupleLists(const search_settings& s, const std::uint8_t* first, int first_size,
                     const std::uint8_t* second, int second_size, feature& f) {
  chain_assembler assembler(s, first, first_size, second, second_size, f);
  // The first element is the scan's empty anchor; it stays.
  tuple_list* previous = f.tl_first;
  tuple_list* current = previous ? previous->next : nullptr;
  chain_prefetcher ahead(current, nullptr, first, first_size, second, second_size, f.diag_offset);
  while (current) {
    ahead.step();
    if (!current->head) {
      previous = current;
      current = current->next;
      continue;
    }
    assemble_and_remove(assembler, f, current, previous, &f.tl_last);
  }
}

namespace {

// Whether no candidate of a pass over chains of `tuples` tuples in all can raise the
// threshold: each candidate takes at least one tuple, so no count of a score length that
// could raise it (a length i with 2^i - 1 above the threshold) can pass the limit within the
// pass.
bool output_limit_cannot_bind(const feature& f, std::size_t tuples, int max_output) {
  const int threshold = f.threshold.load();
  int most = 0;
  for (std::size_t i = 0; i < f.MAcount.size(); ++i)
    if ((1LL << i) - 1 > threshold) most = std::max(most, f.MAcount[i]);
  return static_cast<long long>(most) + static_cast<long long>(tuples) <= max_output;
}

// Chains handed out to the assemblers of a pass at a time: enough that the requests below run
// ahead within a share (a chain of another share would be pulled to the wrong processor).
constexpr std::size_t share_chains = 32;
// Fewer closed chains than this are assembled by the inner thread alone.
constexpr std::size_t parallel_pass_chains = 64;

// The closed chains were made by the scan, mostly on another processor, and lie at random
// in memory, each head tuple in the cache of the processor that made it: the head is requested
// four chains ahead, its letters two chains ahead, the second tuple's letters one ahead.
void request_first(const std::vector<tuple*>& chains, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end && i < begin + 4; ++i) __builtin_prefetch(chains[i]);
}
void request_ahead(const closed_flush_task& task, const std::vector<tuple*>& chains, std::size_t i, std::size_t end,
                   int diag_offset) {
  if (i + 4 < end) __builtin_prefetch(chains[i + 4]);
  if (i + 2 < end)
    request_letters(*chains[i + 2], task.first, task.first_size, task.second, task.second_size, diag_offset);
  // Most chains hold two tuples, the second up to the chaining distance past the head: its
  // letters (its score and the walk after it) once its record, requested with the head's
  // letters, has come.
  if (i + 1 < end)
    if (tuple* second_tuple = load_next(*chains[i + 1]))
      request_letters(*second_tuple, task.first, task.first_size, task.second, task.second_size, diag_offset);
}

// One assembler of a parallel pass: takes shares of the chains until none is left, and keeps
// the alignments of chain i in chain_alignments[2i], [2i + 1] of the owner.
void assemble_shares(const closed_flush_task& task, feature& owner, feature& h, std::atomic<std::size_t>& next) {
  h.pools.recycle();
  h.threshold.store(owner.threshold.load());
  h.diag_offset = owner.diag_offset;
  h.reverse = owner.reverse;
  h.chunk = owner.chunk;
  h.query_chunk = owner.query_chunk;
  chain_assembler assembler(*task.settings, task.first, task.first_size, task.second, task.second_size, h);
  const std::size_t n = owner.closed_chains.size();
  for (std::size_t begin = next.fetch_add(share_chains); begin < n; begin = next.fetch_add(share_chains)) {
    const std::size_t end = std::min(n, begin + share_chains);
    request_first(owner.closed_chains, begin, end);
    for (std::size_t i = begin; i < end; ++i) {
      request_ahead(task, owner.closed_chains, i, end, owner.diag_offset);
      h.ma_first = h.ma_last = nullptr;
      tuple_list list{nullptr, owner.closed_chains[i]};
      assembler.assemble(list);
      release_tuples(h.pools, list.head);
      owner.chain_alignments[2 * i] = h.ma_first;
      owner.chain_alignments[2 * i + 1] = h.ma_last;
    }
  }
}

// The closed chains of a pass assembled by the inner thread and helpers at once. Each chain
// gives the alignments it gives alone (the threshold cannot move during the pass), and they
// join the feature's list in chain order, as one thread would have appended them.
void assemble_in_parallel(const closed_flush_task& task, feature& f) {
  const std::size_t n = f.closed_chains.size();
  f.chain_alignments.assign(2 * n, nullptr);
  std::atomic<std::size_t> next{0};
  const int helpers = std::min<int>(f.helpers_in_use, static_cast<int>(f.helpers.size()));
  for (int k = 1; k < helpers; ++k) {
    feature& h = *f.helpers[static_cast<std::size_t>(k)];
    h.thread.run([&task, &f, &h, &next] {
      const std::int64_t start = thread_clock();
      assemble_shares(task, f, h, next);
      h.inner_ticks += thread_clock() - start;
    });
  }
  assemble_shares(task, f, *f.helpers[0], next);
  for (int k = 1; k < helpers; ++k) f.helpers[static_cast<std::size_t>(k)]->thread.wait();

  f.align_tested += static_cast<std::int64_t>(n);
  for (int k = 0; k < helpers; ++k) {
    feature& h = *f.helpers[static_cast<std::size_t>(k)];
    for (std::size_t i = 0; i < f.MAcount.size(); ++i) f.MAcount[i] += std::exchange(h.MAcount[i], 0);
    f.align_detected += std::exchange(h.align_detected, 0);
    f.inner_ticks += std::exchange(h.inner_ticks, 0);
    // The released tuples go back to the scan that takes them.
    f.pools.tuples.adopt_retired(h.pools.tuples);
  }
  for (std::size_t i = 0; i < n; ++i) {
    MA* first = f.chain_alignments[2 * i];
    if (!first) continue;
    if (f.ma_first)
      f.ma_last->next = first;
    else
      f.ma_first = first;
    f.ma_last = f.chain_alignments[2 * i + 1];
  }
}

}  // namespace

void FlushClosedTupleLists(const closed_flush_task& task) {
  feature& f = *task.f;

  // A tuple that ends this far behind the scan can no longer be reached by a hit.
  const int closed_before = task.scan_pos - task.settings->rho_delta;
  // Lists after the captured last one were appended after the thread started; the last one
  // itself may still be growing and its link is the scan's to write.
  tuple_list* last = task.last;
  tuple_list* previous = f.tl_first;
  tuple_list* current = previous == last ? nullptr : previous->next;
  int open_found = 0;
  f.closed_chains.clear();
  std::size_t tuples = 0;
  chain_prefetcher ahead(current == last ? nullptr : current, last, task.first, task.first_size, task.second,
                         task.second_size, f.diag_offset, false);
  while (current && current != last) {
    ahead.step();
    if (!current->head) {
      previous = current;
      current = current->next;
      continue;
    }
    // The scan may be extending this chain right now: its ends and links are read atomically.
    // Its head and the links between lists were set before this thread started.
    bool closed = true;
    std::size_t length = 0;
    for (tuple* t = current->head; t; t = load_next(*t), ++length) {
      if (load_pos(*t) >= closed_before) {
        closed = false;
        break;
      }
    }
    if (closed) {
      // Taken out of the list whole (never the captured last element, so the scan's tl_last
      // is left alone), to be assembled below in this order.
      f.closed_chains.push_back(current->head);
      tuples += length;
      current->head = nullptr;
      current = unlink_tuple_list(f.pools, current, previous, &last);
      continue;
    }
    // Bounds the pass: lists after several open ones are mostly young and open too, and the
    // next pass or the final flush takes whatever is left.
    if (++open_found == 5) break;
    previous = current;
    current = current->next;
  }

  if (f.helpers_in_use > 1 && f.closed_chains.size() >= parallel_pass_chains &&
      output_limit_cannot_bind(f, tuples, task.settings->max_output)) {
    assemble_in_parallel(task, f);
    return;
  }
  chain_assembler assembler(*task.settings, task.first, task.first_size, task.second, task.second_size, f);
  const std::size_t n = f.closed_chains.size();
  request_first(f.closed_chains, 0, n);
  for (std::size_t i = 0; i < n; ++i) {
    request_ahead(task, f.closed_chains, i, n, f.diag_offset);
    ++f.align_tested;
    tuple_list list{nullptr, f.closed_chains[i]};
    assembler.assemble(list);
    release_tuples(f.pools, list.head);
  }
}

int TupleListToMA(const search_settings& s, tuple_list& list, const std::uint8_t* first, int first_size,
                  const std::uint8_t* second, int second_size, feature& f) {
  chain_assembler assembler(s, first, first_size, second, second_size, f);
  assembler.assemble(list);
  return 0;
}

void CheckOutputLimit(feature& f, int score, int max_output) {
  // Bit length: the smallest i with score < 2^i, 0 for a score of 0 or less.
  const int i = score > 0 ? std::bit_width(static_cast<unsigned>(score)) : 0;
  const long long b = 1LL << i;
  ++f.MAcount[i];
  if (f.MAcount[i] > max_output && f.threshold.load() < b - 1) {
    const int raised = static_cast<int>(b - 1);
    f.threshold.store(raised);
    f.raised_thresholds.push_back(raised);
  }
}

void report_raised_thresholds(const std::vector<int>& forward, const std::vector<int>& reverse) {
  std::string text;
  std::size_t i = 0, j = 0;
  while (i < forward.size() || j < reverse.size()) {
    const bool from_forward = j == reverse.size() || (i < forward.size() && forward[i] <= reverse[j]);
    append_format(text,
                  "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
                  "the score threshold is now = %d\n",
                  from_forward ? forward[i++] : reverse[j++]);
  }
  if (!text.empty()) write_error_text(text.c_str());
}

void RESOLVE_OVERLAPS(tuple& a, tuple& b, int diag_offset) {
  const int e1a = tuple_end1(a, diag_offset), s1a = tuple_start1(a, diag_offset);
  const int e2a = tuple_end2(a), s2a = tuple_start2(a);
  const int e1b = tuple_end1(b, diag_offset), s1b = tuple_start1(b, diag_offset);
  const int e2b = tuple_end2(b), s2b = tuple_start2(b);

  if (e1b < s1a || e2b < s2a) {
    // The chain is out of order here: both runs are kept as they are and shown with the
    // warning, in one write so that the three lines stay together.
    report("* Warning : \"negative tuple size in RESOLVE_OVERLAPS\" \n%s%s", tuple_debug_line(a).c_str(),
           tuple_debug_line(b).c_str());
    std::fflush(nullptr);
    return;
  }
  if (s1b < e1a || s2b < e2a) {
    // The shared positions become part of the gap between the two runs.
    const int v = std::max(e1a - s1b, e2a - s2b);
    b.size = std::max(0, b.size - v);
    if (a.size < v) {
      a.pos = s2a;
      a.size = 0;
    } else {
      a.pos -= v;
      a.size -= v;
    }
  }
}

}  // namespace vesk

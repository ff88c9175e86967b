// The three records that carry a similarity from the seed hits to the output: a `tuple`
// (a gapless run of seed hits on one diagonal), a `tuple_list` (a chain of tuples) and an
// `MA` (one local alignment with the tuples that support it).
//
// Positions are 0-based, starts inclusive, ends exclusive. "First" is the indexed chunk
// (forward or reverse complement), "second" the scanned chunk.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/messages.h"

namespace vesk {

struct feature;

// While a tuple is in a tuple list, `diag` = diag_offset + end2 - end1; once it belongs to
// an MA, diag = end2 - end1. The run covers pos - size .. pos on the second chunk.
//
// The scan extends open chains while the inner assembly thread tests them for closedness:
// the scan writes `pos` and `next` of open chains through store_pos/store_next and the
// closedness test reads them through load_pos/load_next. Every other access is plain,
// because no other access can meet a concurrent writer.
struct tuple {
  tuple* next;
  int pos;
  int diag;
  int size;
};

// Where a tuple lies, ends exclusive: pos - size .. pos on the second chunk, and on the first
// chunk the same run moved back by its diagonal. `diag_offset` is the feature's while the
// tuple is in a chain (diag still carries it), 0 once the tuple belongs to an MA.
inline int tuple_end1(const tuple& t, int diag_offset = 0) { return diag_offset + t.pos - t.diag; }
inline int tuple_start1(const tuple& t, int diag_offset = 0) { return tuple_end1(t, diag_offset) - t.size; }
inline int tuple_end2(const tuple& t) { return t.pos; }
inline int tuple_start2(const tuple& t) { return t.pos - t.size; }

inline int load_pos(tuple& t) { return std::atomic_ref<int>(t.pos).load(std::memory_order_relaxed); }
inline void store_pos(tuple& t, int v) { std::atomic_ref<int>(t.pos).store(v, std::memory_order_relaxed); }
// Release/acquire on the link, so that a reader that sees a new tuple also sees its fields.
inline tuple* load_next(tuple& t) { return std::atomic_ref<tuple*>(t.next).load(std::memory_order_acquire); }
inline void store_next(tuple& t, tuple* v) { std::atomic_ref<tuple*>(t.next).store(v, std::memory_order_release); }

struct tuple_list {
  tuple_list* next;
  tuple* head;
};

struct MA {
  MA* next;
  tuple* tuples;  // in order; null once the record has been absorbed by a join
  int left1;
  int left2;
  int right1;
  int right2;
  int score;
  float entropy;
  float mutual_info;
  int mut_codon[3];
  int transitions;
  int transversions;
  int gap_columns;
  int gap_bases1;
  int gap_bases2;
  int gap_opens1;
  int gap_opens2;
  int query_chunk;
  int chunk;
  std::uint8_t reverse;
};

// The diagonal an alignment ends on: the key under which the regrouping sweep files it.
inline int end_diagonal(const MA& ma) { return ma.right1 - ma.right2; }

// Many millions of tuples are made and released on a genome, so records come from blocks
// owned by their feature and are recycled through free lists, never through the heap.
//
// Two threads use a feature's pools at once: the scan takes records while the inner assembly
// thread gives them back. `take` touches only the free list and `give_back` only the retired
// list; `recycle` moves retired records to the free list and is called only at points where
// no other thread uses the pool (right after joining the inner thread, or before a scan).
// The program never destroys a feature, so MA records and their tuples live until the process
// ends; a feature destroyed in a test takes its blocks with it.
//
// Both lists are arrays of pointers rather than links through the records: the records come
// back from threads on other processors, and an array lets `take` request a record several
// takes before it hands it out, where a link could be read only one take ahead.
template <class T>
class record_pool {
 public:
  record_pool() = default;
  ~record_pool() {
    for (T* block : blocks_) ::operator delete(block);
  }
  record_pool(const record_pool&) = delete;
  record_pool& operator=(const record_pool&) = delete;

  // An uninitialised record; the caller sets every field. Ends the process with the given
  // allocation message when memory runs out.
  T* take(const char* variable, const char* function);
  // The retired records keep the order of their release, and `recycle` puts them in front of
  // the free list as a whole: the free list then hands them out oldest first.
  void give_back(T* record) {
    try {
      retired_.push_back(record);
    } catch (const std::exception&) {
      allocation_failure("retired", "give_back()");
    }
  }
  // Takes every record `other` has retired, to be recycled here. Only while no other thread
  // uses either pool's retired list.
  void adopt_retired(record_pool& other) {
    if (other.retired_.empty()) return;
    // Behind this pool's own: they are handed out after them, as they were released after.
    try {
      retired_.insert(retired_.end(), other.retired_.begin(), other.retired_.end());
    } catch (const std::exception&) {
      allocation_failure("retired", "adopt_retired()");
    }
    other.retired_.clear();
  }
  void recycle() {
    if (retired_.empty()) return;
    // The free list is taken from its back: the oldest retired record goes last.
    try {
      free_.insert(free_.end(), retired_.rbegin(), retired_.rend());
    } catch (const std::exception&) {
      allocation_failure("free", "recycle()");
    }
    retired_.clear();
    for (std::size_t i = 1; i <= take_ahead && i <= free_.size(); ++i) __builtin_prefetch(free_[free_.size() - i], 1);
  }

 private:
  static constexpr std::size_t block_records = 4096;
  // Records requested this many takes ahead: one line each, fetched from the processor that
  // released it while the scan goes on.
  static constexpr std::size_t take_ahead = 8;
  // The scan takes records as fast as it finds hits while the inner thread gives them back:
  // what each side writes lies on a cache line of its own, so that neither write pulls the
  // line from the other processor.
  std::vector<T*> free_;  // the next record to hand out is at the back
  std::vector<T*> blocks_;
  std::size_t used_in_block_ = block_records;
  alignas(64) std::vector<T*> retired_;
};

template <class T>
T* record_pool<T>::take(const char* variable, const char* function) {
  if (!free_.empty()) {
    T* r = free_.back();
    free_.pop_back();
    if (free_.size() > take_ahead) __builtin_prefetch(free_[free_.size() - 1 - take_ahead], 1);
    return r;
  }
  if (used_in_block_ == block_records) {
    void* block = ::operator new(sizeof(T) * block_records, std::nothrow);
    if (!block) allocation_failure(variable, function);
    blocks_.push_back(static_cast<T*>(block));
    used_in_block_ = 0;
  }
  return blocks_.back() + used_in_block_++;
}

// A feature's three pools.
struct record_pools {
  record_pool<tuple> tuples;
  record_pool<tuple_list> lists;
  record_pool<MA> alignments;

  void recycle() {
    tuples.recycle();
    lists.recycle();
    alignments.recycle();
  }
};

// The scan's records. CreateTupleList makes the empty first element of a feature's list
// ("tl" message); the scan's own lists use the "_tl_tmp" message.
tuple* CreateTuple(record_pools& pools, int pos, int diag, int size);
tuple_list* CreateTupleList(record_pools& pools);
tuple_list* create_scan_tuple_list(record_pools& pools, tuple* head);

// Releases a tuple and every tuple after it.
void release_tuples(record_pools& pools, tuple* first);

// Unlinks `current` from the feature's list (its predecessor is `previous`), releases it with
// its tuples and returns the successor. When `current` was the last element, `*last` becomes
// `previous`.
tuple_list* unlink_tuple_list(record_pools& pools, tuple_list* current, tuple_list* previous,
                              tuple_list** last);

// Removes the run first..last from the chain (before = the tuple before the run, or null when
// the run starts at head) and releases its tuples.
void remove_tuple_run(record_pools& pools, tuple_list& list, tuple* before, tuple* first, tuple* last);

// Moves the run first..last out of `list` into a new MA appended to the feature's MA list,
// subtracting the feature's diag_offset from every tuple's diag.
MA* CreateMA(int left1, int left2, int right1, int right2, tuple_list& list, tuple* before,
             tuple* first, tuple* last, int score, feature& f);

// Releases an MA record and its tuples.
void release_ma(record_pools& pools, MA* ma);

// "\t tuple : [(start1,end1),(start2,end2)] \t diag : d \t size : s \n" with every number
// in nine columns, the tuple as it stands: in a chain its first-sequence positions are still
// shifted by the feature's diag_offset.
std::string tuple_debug_line(const tuple& t);

}  // namespace vesk

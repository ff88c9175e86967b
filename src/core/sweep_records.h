// The records of the regrouping sweep: the queue Q of alignment records ordered by their end
// on the second sequence, the AVL tree T of end diagonals, and the two partner tables
// (customer: best successors, producer: best predecessors) of every record in T. They point
// at MA records and never own them. Data only: the operations are the post-processing
// stage's (post/containers.h); the work record of a worker holds one Q and one T.
#pragma once

#include <cstdint>

namespace vesk {

struct MA;
struct tuple;
struct list_MA;

// At most four (score, node) pairs, in order of decreasing score; among equal scores the
// older pair first. Node B is in A's customer table exactly when A is in B's producer table,
// with the same score (a join may leave the two scores of a mirror pair different).
struct table_MA {
  int count;
  int score[4];
  list_MA* elem[4];
};

// One node of a doubly linked list of records.
struct list_MA {
  MA* ma;
  list_MA* next;
  list_MA* prev;
  table_MA* customer;  // owned; null in Q nodes
  table_MA* producer;  // owned; null in Q nodes
  // What the sweep knows of the record's tuple chain without walking it: the last tuple and
  // the largest ends on each sequence; null tail_tuple while unknown. A record's chain only
  // changes while it is out of T (it is being joined or absorbed), so a T node's summary
  // stays true.
  tuple* tail_tuple;
  int max_end1;
  int max_end2;
};

// A (head, tail) pair; both null when empty: the sweep queue Q.
struct ma_list {
  list_MA* head;
  list_MA* tail;
};

// One tree node: an end diagonal with the records that end on it. Entries never move in
// memory while in the tree, because the chain and the sweep point at them.
struct diag_entry {
  std::int8_t balance;  // height(right) - height(left)
  diag_entry* left;
  diag_entry* right;
  int diag;
  list_MA* head;  // the records ending on this diagonal: non-decreasing right2,
  list_MA* tail;  // insertion order among equals

  diag_entry* prev;  // chain of all entries in increasing diag
  diag_entry* next;
};

inline constexpr int tree_path_capacity = 256;

// path/path_dir hold the steps of the last tree_search (every ancestor of `found`, root
// first, with the direction taken from it) or of the last tree_insert (from the deepest
// unbalanced ancestor of the new entry down to its parent).
struct diag_tree {
  diag_entry* root;
  int path_length;
  diag_entry* path[tree_path_capacity];
  std::uint8_t path_dir[tree_path_capacity];  // 0 left, 1 right
  diag_entry* found;
};

}  // namespace vesk

// The operations on the containers of the regrouping sweep (core/sweep_records.h): the queue
// Q, the diagonal tree T and the partner tables. They point at MA records and never own them.
#pragma once

#include "core/sweep_records.h"

namespace vesk {

struct MA;
struct feature;

// Queue and list operations on a (head, tail) pair: Q itself or a diagonal entry's list.
list_MA* queue_push_and_sort_MA(list_MA*& head, list_MA*& tail, MA* ma);
list_MA* queue_extract_MA(list_MA*& head, list_MA*& tail, MA* ma);
list_MA* queue_pop_MA(list_MA*& head, list_MA*& tail);

// Partner tables. `owner` is the node the table belongs to; it says which mirror table of an
// evicted partner must lose the owner.
table_MA* new_table_MA(const char* variable, const char* function);  // cleared
void table_MA_clear(table_MA& table);
int table_MA_insert(table_MA& table, list_MA* elem, int score, list_MA* owner);
void table_MA_delete(table_MA& table, list_MA* elem);
// Removes the first pair whose node is elem, silently; false when there is none.
bool table_MA_remove(table_MA& table, list_MA* elem);

// The diagonal tree.
void tree_clear_state(diag_tree& T);
diag_entry* tree_nearest(const diag_tree& T, int key);
diag_entry* tree_insert(diag_tree& T, int key);
list_MA* new_data(diag_entry* entry, diag_entry* neighbour, MA* ma);
diag_entry* tree_search(diag_tree& T, int key);
void tree_delete(diag_tree& T);
void entry_unlink(diag_entry* entry);
list_MA* tree_q_delete(diag_tree& T, MA* ma);
// Empties T and Q; the records themselves are untouched.
void clear_tree(feature& f);

// Frees a node with whatever tables it owns.
void free_list_MA(list_MA* node);

}  // namespace vesk

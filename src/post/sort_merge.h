// Sort criteria and chunk keys, the radix sort of MA lists, and the merges of the strand
// lists, the chunk lists and the result list.
#pragma once

#include "core/params.h"

namespace vesk {

struct MA;
struct feature;

int key_score(const MA& m);
int key_entropy(const MA& m);
int key_mutual_info(const MA& m);
int key_entropy_score(const MA& m);
int key_pos1(const MA& m);
int key_pos2(const MA& m);
int key_id_alignment(const MA& m);
int key_id_seq1(const MA& m);
int key_id_seq2(const MA& m);
int key_query_chunk(const MA& m);
int key_chunk(const MA& m);
int key_both_chunks(const MA& m);

// Entry k serves sort code k (gp_sort mod 10); entry m of the chunk keys serves sort mode m
// (gp_sort div 10), null for modes 0 to 3.
extern const sort_key_fn gv_sort_criteria[9];
extern const sort_key_fn gv_chunk_keys[9];

struct ma_range {
  MA* head;
  MA* tail;
};

// Stable sort by bits 30..0 of gp_sort_criterion, higher keys first; with `group`, runs of
// records of equal gp_chunk_key move together, ordered by the key of their first record.
ma_range radix_sort_MA(MA* head, MA* tail, int mask, bool group);
void sort_worker_list(feature& f);
ma_range merge_strands(feature& forward, feature& reverse);
void MergeSort_MALists(MA* head, MA* tail);

}  // namespace vesk

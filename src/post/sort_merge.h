// Sort criteria and chunk keys, the radix sort of MA lists, and the merges of the strand
// lists, the chunk lists and the result list.
#pragma once

#include "core/params.h"

namespace vesk {

struct MA;
struct feature;

int key_score(const MA& m, const sort_context& c);
int key_entropy(const MA& m, const sort_context& c);
int key_mutual_info(const MA& m, const sort_context& c);
int key_entropy_score(const MA& m, const sort_context& c);
int key_pos1(const MA& m, const sort_context& c);
int key_pos2(const MA& m, const sort_context& c);
int key_id_alignment(const MA& m, const sort_context& c);
int key_id_seq1(const MA& m, const sort_context& c);
int key_id_seq2(const MA& m, const sort_context& c);
int key_query_chunk(const MA& m, const sort_context& c);
int key_chunk(const MA& m, const sort_context& c);
int key_both_chunks(const MA& m, const sort_context& c);

// Entry k serves sort code k (gp_sort mod 10); entry m of the chunk keys serves sort mode m
// (gp_sort div 10), null for modes 0 to 3.
extern const sort_key_fn gv_sort_criteria[9];
extern const sort_key_fn gv_chunk_keys[9];

struct ma_range {
  MA* head;
  MA* tail;
};

// The order of -s: the criterion (sort code mod 10), the chunk key and the mode (sort code
// div 10), with what the keys read.
struct sort_settings {
  sort_key_fn criterion = key_score;
  sort_key_fn chunk_key = key_chunk;
  int mode = 7;
  sort_context context;
};

// Stable sort by bits 30..0 of the criterion, higher keys first; with `group`, runs of
// records of equal chunk key move together, ordered by the key of their first record.
ma_range radix_sort_MA(const sort_settings& s, MA* head, MA* tail, int mask, bool group);
void sort_worker_list(const sort_settings& s, feature& f);
ma_range merge_strands(const sort_settings& s, feature& forward, feature& reverse);
// Links the list `list` after result_tail.
void append_list(MA*& result_head, MA*& result_tail, ma_range list);
// Merges one chunk's list head..tail into the result list result_head..result_tail.
void MergeSort_MALists(const sort_settings& s, MA*& result_head, MA*& result_tail, MA* head, MA* tail);

}  // namespace vesk

#include "driver/parts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/messages.h"
#include "core/records.h"
#include "driver/cli.h"
#include "post/sort_merge.h"
#include "stats/karlin.h"

namespace vesk {

namespace {

std::string range_text(int first, int last) { return std::to_string(first) + "-" + std::to_string(last); }

// The shortest text that reads back as the very same double, whole numbers written out:
// 0.001, 10, 2.8, 1e-05.
std::string exact_real(double value) {
  const double magnitude = std::fabs(value);
  const int whole_digits = magnitude >= 1 && magnitude < 1e17 ? static_cast<int>(std::log10(magnitude)) + 1 : 1;
  char text[40];
  for (int digits = whole_digits; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// The options that decide what a search finds, beyond those checked through their effects
// (the files, lambda, K and the threshold), reals exactly, and the matrix after the
// composition rescale by a hash of its 32 x 32 cells.
std::string search_options_of(const parameter_record& p) {
  std::string text = "seeds=";
  for (int i = 0; i < p.gp_motif_count; ++i) text += (i ? "," : "") + p.gp_motif[i];
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      hash ^= static_cast<std::uint32_t>(p.gp_matrix[a][b]);
      hash *= 1099511628211ULL;
    }
  append_format(text, " lowercase=%d hits=%d mutations=%d indels=%d alpha=%d xdrop=%d", p.gp_lowercase,
                p.gp_hit_criterion, p.gp_mutation_pct, p.gp_indel_pct, p.gp_alpha_pct, p.gp_xdrop);
  text += " trim=" + exact_real(p.gp_trim) + " entropy=" + exact_real(p.gp_entropy) + " evalue=" + exact_real(p.gp_evalue);
  append_format(text, " tandem=%d windows=%d,%d window=", p.gp_tandem, p.gp_window_min, p.gp_window_max);
  text += exact_real(p.gp_window_coef);
  append_format(text, " gaps=%d,%d matrix=%016llx", p.gp_gap_open, p.gp_gap_extend,
                static_cast<unsigned long long>(hash));
  return text;
}

// The first item of two option texts that differs, as "<a>" where this merge has "<b>".
std::string first_difference(const std::string& shard, const std::string& merge) {
  std::size_t a = 0, b = 0;
  while (a < shard.size() || b < merge.size()) {
    const std::size_t a_end = std::min(shard.find(' ', a), shard.size());
    const std::size_t b_end = std::min(merge.find(' ', b), merge.size());
    const std::string x = shard.substr(a, a_end - a), y = merge.substr(b, b_end - b);
    if (x != y) return x + " where this merge has " + y;
    a = a_end + 1;
    b = b_end + 1;
  }
  return "";
}

[[noreturn]] void shard_mismatch(const std::string& path, const std::string& what) {
  fail(("* Error : the shard \"" + path + "\" " + what + "\n").c_str());
}

// A shard fits when it was written for the same files and the same search as this merge.
void check_shard_fits(const shard_contents& c, const std::string& path, const parameter_record& p,
                      const run_state_record& v, int threshold) {
  const shard_header& h = c.header;
  if (h.first_records != v.gv_nbchunks1 || h.first_letters != v.gv_size1)
    shard_mismatch(path, "was written for a first file of " + std::to_string(h.first_records) + " records and " +
                             std::to_string(h.first_letters) + " letters, not this one of " +
                             std::to_string(v.gv_nbchunks1) + " and " + std::to_string(v.gv_size1));
  if (h.second_records != v.gv_nbchunks2 || h.second_letters != v.gv_size2)
    shard_mismatch(path, "was written for a second file of " + std::to_string(h.second_records) + " records and " +
                             std::to_string(h.second_letters) + " letters, not this one of " +
                             std::to_string(v.gv_nbchunks2) + " and " + std::to_string(v.gv_size2));
  if (h.sort_code != p.gp_sort)
    shard_mismatch(path, "was sorted with -s " + std::to_string(h.sort_code) + ", not with -s " +
                             std::to_string(p.gp_sort) + ": give the merge the -s of the parts");
  if (h.strands != p.gp_reverse)
    shard_mismatch(path, "searched with -r " + std::to_string(h.strands) + ", not with -r " +
                             std::to_string(p.gp_reverse) + ": give the merge the -r of the parts");
  const std::string options = search_options_of(p);
  if (h.search_options != options)
    shard_mismatch(path, "was searched with " + first_difference(h.search_options, options) +
                             ": give the merge the options of the parts");
  // Bitwise: the same files and costs give the very same values.
  if (h.lambda != p.gp_lambda || h.K != p.gp_K || h.threshold != threshold)
    shard_mismatch(path, "was searched with another lambda, K or score threshold (other costs, or -L): "
                         "give the merge the options of the parts");
}

// Sorted by range, the shards must cover 1..records with neither gap nor overlap.
void check_coverage(const std::vector<const shard_contents*>& shards, const std::vector<std::string>& paths,
                    const std::vector<std::size_t>& order, int records) {
  int next = 1;
  for (std::size_t i = 0; i < shards.size(); ++i) {
    const shard_header& h = shards[order[i]]->header;
    if (h.first_record > next)
      fail(("* Error : no shard holds the first-file records " + range_text(next, h.first_record - 1) +
             ": the merge needs every record once\n")
                .c_str());
    if (h.first_record < next)
      fail(("* Error : the shard \"" + paths[order[i]] + "\" (records " + range_text(h.first_record, h.last_record) +
             ") overlaps another shard: the merge needs every record once\n")
                .c_str());
    next = h.last_record + 1;
  }
  if (next <= records)
    fail(("* Error : no shard holds the first-file records " + range_text(next, records) +
           ": the merge needs every record once\n")
              .c_str());
}

// The run over every record counts the candidates of each worker over all its chunks; once
// a class holds more than -O of them, the threshold rises for the rest of the run, which no
// part could know. A class whose scores cannot exceed the threshold anyway changes nothing.
void check_candidate_limit(const std::vector<const shard_contents*>& shards, const std::vector<std::string>& paths,
                           int limit, int threshold) {
  for (int strand = 0; strand < 2; ++strand) {
    for (int i = 0; i < 32; ++i) {
      const long long raised = (1LL << i) - 1;
      if (threshold >= raised) continue;
      long long total = 0;
      for (std::size_t k = 0; k < shards.size(); ++k) {
        const shard_header& h = shards[k]->header;
        const long long count = h.candidate_counts[strand][i];
        if (count > h.candidate_limit)
          shard_mismatch(paths[k], "reached its own -O limit: its threshold was raised, and the parts do not add "
                                   "up to the run over every record");
        total += count;
      }
      if (total > limit) {
        std::string text = "* Error : the run over every record would reach the -O limit of ";
        append_format(text,
                      "%d (%lld candidates of scores below %lld on the %s strand) and raise its score threshold, "
                      "which the parts cannot reproduce: merge with a larger -O, or search without parts\n",
                      limit, total, raised + 1, strand ? "reverse" : "forward");
        fail(text.c_str());
      }
    }
  }
}

}  // namespace

void schedule_chunk_range(const parameter_record& p, run_state_record& v) {
  if (p.gp_chunks_last > v.gv_nbchunks1) {
    const std::string range = range_text(p.gp_chunks_first, p.gp_chunks_last);
    const std::string tail = "\" has " + std::to_string(v.gv_nbchunks1) + " records: please check --chunks";
    command_line_error(p, ("records " + range + " of --chunks do not exist: the first file \"").c_str(),
                       p.gp_file[0].c_str(), tail.c_str());
  }
  v.gv_chunk_next = p.gp_chunks_first - 1;
  v.gv_chunk_end = p.gp_chunks_last;
}

int whole_file_threshold(const parameter_record& p, const run_state_record& v) {
  return threshold_score(p.gp_K, p.gp_lambda, v.gv_size1, v.gv_size2, p.gp_evalue);
}

shard_header shard_header_of(const parameter_record& p, const run_state_record& v) {
  shard_header h;
  h.first_record = p.gp_chunks_first > 0 ? p.gp_chunks_first : 1;
  h.last_record = p.gp_chunks_first > 0 ? p.gp_chunks_last : v.gv_nbchunks1;
  h.first_records = v.gv_nbchunks1;
  h.first_letters = v.gv_size1;
  h.second_records = v.gv_nbchunks2;
  h.second_letters = v.gv_size2;
  h.sort_code = p.gp_sort;
  h.strands = p.gp_reverse;
  h.candidate_limit = p.gp_max_output;
  h.threshold = whole_file_threshold(p, v);
  h.lambda = p.gp_lambda;
  h.K = p.gp_K;
  h.search_options = search_options_of(p);
  for (int strand = 0; strand < 2; ++strand)
    for (int i = 0; i < 32; ++i) h.candidate_counts[strand][i] = v.gv_feature[strand]->MAcount[i];
  return h;
}

void merge_shards(const run_settings& s, const parameter_record& p, run_state_record& v) {
  record_pools& pools = v.gv_feature[0]->pools;
  const std::vector<std::string>& paths = p.gp_merge_files;
  const int threshold = whole_file_threshold(p, v);
  std::vector<shard_contents> contents;
  contents.reserve(paths.size());
  for (const std::string& path : paths) {
    try {
      contents.push_back(read_shard(path, pools));
    } catch (const shard_error& e) {
      fail(e.what());
    }
    check_shard_fits(contents.back(), path, p, v, threshold);
  }
  std::vector<const shard_contents*> shards;
  for (const shard_contents& c : contents) shards.push_back(&c);
  std::vector<std::size_t> order(shards.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return shards[a]->header.first_record < shards[b]->header.first_record;
  });
  check_coverage(shards, paths, order, v.gv_nbchunks1);
  // One shard of every record under the same -O is the run itself, raised thresholds
  // included: only parts cannot know what the whole run would have counted.
  const bool whole_run = shards.size() == 1 && shards[0]->header.candidate_limit == p.gp_max_output;
  if (!whole_run) check_candidate_limit(shards, paths, p.gp_max_output, threshold);

  // Each run of records of one first-file chunk is that chunk's list as the run built it;
  // merging them in chunk order is what the run did after each chunk.
  for (std::size_t i : order) {
    MA* m = shards[i]->head;
    while (m) {
      MA* head = m;
      MA* tail = m;
      while (tail->next && tail->next->query_chunk == head->query_chunk) tail = tail->next;
      m = tail->next;
      tail->next = nullptr;
      MergeSort_MALists(s.sort, v.gv_result_head, v.gv_result_tail, head, tail);
    }
  }
}

}  // namespace vesk

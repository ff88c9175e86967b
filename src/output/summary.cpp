/*
 * Turns a list of reported alignments into coverage and identity figures, per pair of records and
 * over both files, and prints them as a tab-separated table. summarise sorts indices rather than
 * the alignments, so its input stays untouched, and treats each run of equal record pairs as one
 * group. Identity sums add up across groups but covered letters do not, so the covered totals are
 * worked out again from all alignments. Ratios are formed only when write_summary prints.
 */
#include "output/summary.h"

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

using span = std::pair<int, int>;

// Letters within at least one span; sorts `spans`.
long long covered_letters(std::vector<span>& spans) {
  // Sorting by begin lets one pass merge the spans, which are half-open: (0,10), (5,12), (20,25)
  // become (0,12) and (20,25), so 12 + 5 = 17 letters.
  std::sort(spans.begin(), spans.end());
  long long covered = 0;
  int open_begin = 0, open_end = 0;
  bool open = false;
  for (const span& s : spans) {
    if (open && s.first <= open_end) {
      // The maximum matters for a span inside the open one: (2,5) must not shorten (0,10).
      open_end = std::max(open_end, s.second);
      continue;
    }
    if (open) covered += open_end - open_begin;
    open_begin = s.first;
    open_end = s.second;
    open = true;
  }
  // The last merged span is still uncounted here; without any spans the result stays 0.
  if (open) covered += open_end - open_begin;
  return covered;
}

// The union of the spans on one side over the alignments of each record, summed over the
// records. `order` lists the alignments by that side's record.
long long covered_per_record(const std::vector<reported_alignment>& a, std::vector<std::size_t>& order,
                             bool first_side, std::vector<span>& spans) {
  auto record = [&](std::size_t i) { return first_side ? a[i].query_chunk : a[i].subject_chunk; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return record(x) < record(y); });
  long long covered = 0;
  for (std::size_t k = 0; k < order.size();) {
    spans.clear();
    const int r = record(order[k]);
    // Takes at least the alignment that set r, so the outer loop always advances.
    for (; k < order.size() && record(order[k]) == r; ++k) {
      const reported_alignment& m = a[order[k]];
      spans.emplace_back(first_side ? m.begin1 : m.begin2, first_side ? m.end1 : m.end2);
    }
    covered += covered_letters(spans);
  }
  return covered;
}

void add_identity(match_totals& t, const reported_alignment& m) {
  // Weighted by length: 90 over length 100 and 80 over length 300 give 33000 / 400 = 82.5, not the
  // plain mean 85.
  t.identity_length += m.identity * static_cast<double>(m.length);
  t.length += m.length;
  ++t.alignments;
}

void write_line(output_writer& out, const char* name1, const char* name2, long long size1, long long size2,
                const match_totals& t) {
  out.format("%s\t%s\t%lld\t%lld\t%lld\t%lld\t", name1, name2, size1, size2, t.aligned1, t.aligned2);
  // A side of size zero gets a share of 0 instead of a division by zero.
  out.format("%.4f\t%.4f\t", size1 > 0 ? static_cast<double>(t.aligned1) / static_cast<double>(size1) : 0.0,
             size2 > 0 ? static_cast<double>(t.aligned2) / static_cast<double>(size2) : 0.0);
  // Without any alignment there is no identity to give; NA reads as missing in R and pandas.
  if (t.length > 0)
    out.format("%.2f\t%lld\n", t.identity_length / static_cast<double>(t.length), t.alignments);
  else
    out.format("NA\t%lld\n", t.alignments);
}

}  // namespace

match_summary summarise(const std::vector<reported_alignment>& a) {
  match_summary summary;
  std::vector<std::size_t> order(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (a[x].query_chunk != a[y].query_chunk) return a[x].query_chunk < a[y].query_chunk;
    return a[x].subject_chunk < a[y].subject_chunk;
  });

  std::vector<span> spans1, spans2;
  for (std::size_t k = 0; k < order.size();) {
    const int q = a[order[k]].query_chunk, s = a[order[k]].subject_chunk;
    pair_summary p{q, s, {}};
    spans1.clear();
    spans2.clear();
    for (; k < order.size() && a[order[k]].query_chunk == q && a[order[k]].subject_chunk == s; ++k) {
      const reported_alignment& m = a[order[k]];
      spans1.emplace_back(m.begin1, m.end1);
      spans2.emplace_back(m.begin2, m.end2);
      add_identity(p.totals, m);
      add_identity(summary.total, m);
    }
    p.totals.aligned1 = covered_letters(spans1);
    p.totals.aligned2 = covered_letters(spans2);
    summary.pairs.push_back(p);
  }
  // Adding up the pairs would count a letter twice when it aligns to two records of the other
  // file. Each call re-sorts order by its own side, so the grouping by pair is gone from here on;
  // spans1 is mere scratch space.
  summary.total.aligned1 = covered_per_record(a, order, true, spans1);
  summary.total.aligned2 = covered_per_record(a, order, false, spans1);
  return summary;
}

void write_summary(const overview_settings& s, const match_summary& summary, output_writer& out) {
  out.format("first_record\tsecond_record\tfirst_length\tsecond_length\tfirst_aligned\tsecond_aligned\t"
             "first_covered\tsecond_covered\tidentity\talignments\n");
  for (const pair_summary& p : summary.pairs)
    write_line(out, s.first.chunk_names[p.query_chunk].c_str(), s.second.chunk_names[p.subject_chunk].c_str(),
               s.first.chunk_sizes[p.query_chunk], s.second.chunk_sizes[p.subject_chunk], p.totals);
  // The first side's length covers only the records from first_begin up to but excluding
  // first_end; the second side counts in full.
  long long searched1 = 0;
  for (int k = s.first_begin; k < s.first_end; ++k) searched1 += s.first.chunk_sizes[k];
  write_line(out, s.first_file.c_str(), s.second_file.c_str(), searched1, s.second.size, summary.total);
}

}  // namespace vesk

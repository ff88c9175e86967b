// The dot plot of a crowded comparison: 200 records on each side and up to 100 000 alignments,
// with the size of the picture it writes (svg_bytes) beside the time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/sequences.h"
#include "output/dotplot.h"
#include "output/overview.h"
#include "output/writer.h"

namespace {

// Records of 2 to 40 kb (about 4 Mb in all) named as an assembly's contigs are, and
// alignments of 20 to 5000 letters (log-uniform) on either strand, at seeded places.
struct crowded_comparison {
  // The view stored in settings is given pointers into these three vectors, so they must be
  // complete before it is made and must not grow afterwards.
  std::vector<std::string> names;
  std::vector<int> sizes, starts;
  std::vector<vesk::reported_alignment> alignments;
  vesk::overview_settings settings;

  crowded_comparison(int records, int count, unsigned seed) {
    std::mt19937 rng(seed);
    int total = 0;
    for (int k = 0; k < records; ++k) {
      // The number after _length_ is k * 37 % 1000, unrelated to the size drawn next: the second
      // record is contig_2_length_37 whatever its size.
      names.push_back("contig_" + std::to_string(k + 1) + "_length_" + std::to_string(k * 37 % 1000));
      sizes.push_back(2000 + static_cast<int>(rng() % 38000));
      starts.push_back(total);
      total += sizes.back();
    }
    // Drawn uniformly in the logarithm, lengths of 20 to 200 come up as often as those of 200 to
    // 2000.
    std::uniform_real_distribution<double> log_length(std::log(20.0), std::log(5000.0));
    for (int i = 0; i < count; ++i) {
      vesk::reported_alignment a{};
      a.query_chunk = static_cast<int>(rng() % static_cast<unsigned>(records));
      a.subject_chunk = static_cast<int>(rng() % static_cast<unsigned>(records));
      // Cut to the shorter of the two records, which can be as small as 2000 letters, so that the
      // alignment fits in both and the moduli below stay at least 1.
      const int length = std::min({static_cast<int>(std::exp(log_length(rng))), sizes[a.query_chunk],
                                   sizes[a.subject_chunk]});
      // Positions count from the start of the record, with the end exclusive; the + 1 admits the
      // placement that finishes on the last letter.
      a.begin1 = static_cast<int>(rng() % static_cast<unsigned>(sizes[a.query_chunk] - length + 1));
      a.end1 = a.begin1 + length;
      a.begin2 = static_cast<int>(rng() % static_cast<unsigned>(sizes[a.subject_chunk] - length + 1));
      a.end2 = a.begin2 + length;
      a.reverse = rng() % 2 == 1;
      a.identity = 80;
      a.length = length;
      alignments.push_back(a);
    }
    const vesk::sequence_view view{nullptr, total, records, sizes.data(), starts.data(), names.data()};
    settings.first = view;
    settings.second = view;
    settings.first_begin = 0;
    settings.first_end = records;
    settings.first_file = "assembly_a.fasta";
    settings.second_file = "assembly_b.fasta";
    settings.options = "-d 2";
  }
};

void BM_DotplotSvg(benchmark::State& state) {
  const crowded_comparison c(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 17);
  long bytes = 0;
  for (auto _ : state) {
    std::FILE* file = std::tmpfile();
    vesk::output_writer out(file);
    vesk::write_dotplot(c.settings, c.alignments, out);
    // The file is new in each iteration, so after the flushes its position is the size of this
    // picture alone.
    out.flush();
    std::fflush(file);
    bytes = std::ftell(file);
    out.finish();
  }
  // The size from the last iteration; each one writes the same seeded comparison.
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_alignment"] = static_cast<double>(bytes) / static_cast<double>(state.range(1));
  state.counters["alignments"] =
      benchmark::Counter(static_cast<double>(state.range(1)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DotplotSvg)->Args({200, 1000})->Args({200, 10000})->Args({200, 100000})->Unit(benchmark::kMillisecond);

}  // namespace

// Reading a multi-FASTA file: both passes, encoding and counts, per input byte.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "input/fasta_reader.h"

namespace {

// A seeded 64 MiB file of 60-letter lines in records of about 1 Mb, written once.
const std::string& fasta_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("vesk_reader_bench_" + std::to_string(::getpid()) + ".fa")).string();
    std::mt19937 rng(42);
    std::string text;
    text.reserve(std::size_t{64} << 20);
    int record = 0;
    while (text.size() < (std::size_t{64} << 20)) {
      text += ">chr" + std::to_string(record++) + " seeded random record\n";
      for (int line = 0; line < 16384; ++line) {
        for (int i = 0; i < 60; ++i) text += "ACGTacgtN"[rng() % 9];
        text += '\n';
      }
    }
    std::ofstream(p, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    std::atexit([] { std::remove(fasta_file().c_str()); });
    return p;
  }();
  return path;
}

void BM_CreateData(benchmark::State& state) {
  const std::string& path = fasta_file();
  const auto bytes = static_cast<double>(std::filesystem::file_size(path));
  for (auto _ : state) {
    vesk::fasta_data data;
    int counts[4] = {};
    int trinuc[64] = {};
    vesk::CreateData(path, data, counts, trinuc);
    benchmark::DoNotOptimize(data.codes.data());
  }
  state.counters["bytes"] = benchmark::Counter(bytes, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CreateData)->Unit(benchmark::kMillisecond);

}  // namespace

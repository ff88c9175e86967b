// Reading a multi-FASTA file, per byte of FASTA text: a plain file in two passes (encoding
// and counts), the same text gzip-compressed (decompressed once, in one pass), and the text
// read once as from a pipe.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <random>
#include <string>

#include "input/byte_source.h"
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

// The same file compressed as gzip(1) does by default (level 6), written once.
const std::string& gzip_file() {
  static const std::string path = [] {
    const std::string p = fasta_file() + ".gz";
    gzFile out = gzopen(p.c_str(), "wb6");
    std::ifstream in(fasta_file(), std::ios::binary);
    std::string block(std::size_t{1} << 20, '\0');
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
      gzwrite(out, block.data(), static_cast<unsigned>(in.gcount()));
    gzclose(out);
    std::atexit([] { std::remove(gzip_file().c_str()); });
    return p;
  }();
  return path;
}

void read_file(benchmark::State& state, const std::string& path) {
  const auto text_bytes = static_cast<double>(std::filesystem::file_size(fasta_file()));
  for (auto _ : state) {
    vesk::fasta_data data;
    int counts[4] = {};
    int trinuc[64] = {};
    vesk::CreateData(path, data, counts, trinuc);
    benchmark::DoNotOptimize(data.codes.data());
  }
  state.counters["fasta_bytes"] = benchmark::Counter(text_bytes, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CreateData(benchmark::State& state) { read_file(state, fasta_file()); }
void BM_CreateData_gzip(benchmark::State& state) { read_file(state, gzip_file()); }

// One pass over text that cannot be read twice, from memory so that no writer thread shares
// the measure.
void BM_read_fasta_one_pass(benchmark::State& state) {
  std::ifstream in(fasta_file(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  for (auto _ : state) {
    vesk::fasta_data data;
    int counts[4] = {};
    int trinuc[64] = {};
    vesk::read_fasta_memory(bytes, "bench.fa", data, counts, trinuc, vesk::memory_reading::as_pipe);
    benchmark::DoNotOptimize(data.codes.data());
  }
  state.counters["fasta_bytes"] =
      benchmark::Counter(static_cast<double>(text.size()), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CreateData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateData_gzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_fasta_one_pass)->Unit(benchmark::kMillisecond);

}  // namespace

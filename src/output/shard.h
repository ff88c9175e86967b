// The shard file: what a run over a range of first-file records (--chunks) found, written
// losslessly so that a later merge can rebuild the very result list that one run over every
// record would have built, and print it in any format.
//
// It is a text file of tab-separated lines:
//   vesk-shard\t1                              the kind and its version
//   records\t<first>\t<last>                   the range, 1-based and inclusive
//   first\t<records>\t<letters>                the whole first file
//   second\t<records>\t<letters>               the whole second file
//   search\t<sort code>\t<strands>\t<-O>\t<threshold>\t<lambda>\t<K>   lambda, K in hexadecimal
//   options\t<name=value ...>                  the search options, for the merge to compare
//   candidates\t<strand>\t<32 counts>          per strand (f, r): the -O counters at the end
//   ma\t<20 fields>\t<tuples>{\t<pos>,<diag>,<size>}   one record, in the order of the run
//   end\t<records written>
// Each chunk's list is written as the run built it (strands merged, group-sorted when the sort
// code asks for it), one chunk after the other; the records of one chunk are consecutive.
// The closing line tells a complete file from one cut short.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "output/writer.h"

namespace vesk {

struct MA;
struct record_pools;

struct shard_header {
  int first_record = 0;  // 1-based, inclusive
  int last_record = 0;
  int first_records = 0;  // chunk count of the whole first file
  long long first_letters = 0;
  int second_records = 0;
  long long second_letters = 0;
  int sort_code = 0;
  int strands = 0;  // -r
  int candidate_limit = 0;  // -O of the run that wrote the shard
  int threshold = 0;        // the score an alignment had to exceed, the same for every chunk
  double lambda = 0;
  double K = 0;
  // Every option that changes what a search finds, as blank-separated name=value items.
  std::string search_options;
  // The -O counters of the forward and the reverse worker (candidates by score bit length).
  std::array<std::array<long long, 32>, 2> candidate_counts{};
};

struct shard_contents {
  shard_header header;
  MA* head = nullptr;
  MA* tail = nullptr;
  long long records = 0;
};

// What went wrong reading a shard; what() is the whole message line.
struct shard_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void write_shard(output_writer& out, const shard_header& header, const MA* head);

// Reads a whole shard file, its records (and their tuples) taken from `pools`, linked in file
// order. Throws shard_error naming the file and the line when the file is not a complete
// shard.
shard_contents read_shard(const std::string& path, record_pools& pools);

}  // namespace vesk

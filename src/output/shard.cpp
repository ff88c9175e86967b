/*
 * Saves a run's alignments as tab-separated text and rebuilds them from it. write_shard() puts a
 * version line first, then the header lines, one line per alignment and an end line with their
 * count. read_shard() splits each line with a line_reader, picks a branch by its first word and
 * links the alignments in file order, using storage from the caller's pools. A line that does not
 * fit stops the reading with a shard_error. The order of the fields is fixed only by the code of
 * the two sides, so they must change together.
 */
#include "output/shard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/records.h"

namespace vesk {

namespace {

constexpr const char* shard_magic = "vesk-shard";
// read_shard() accepts this number alone, so a file with another version is refused at its first
// line.
constexpr int shard_version = 1;

// The index is also the strand's row in candidate_counts, for writing and reading alike.
const char* const strand_names[2] = {"f", "r"};

void write_ma(output_writer& out, const MA& m) {
  // %a keeps every bit of the single-precision values, so that the keys computed from them
  // (entropy, mutual information) sort the merged list exactly as in the run.
  out.format("ma\t%d\t%d\t%d\t%d\t%d\t%a\t%a\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d", m.left1, m.left2,
             m.right1, m.right2, m.score, static_cast<double>(m.entropy), static_cast<double>(m.mutual_info),
             m.mut_codon[0], m.mut_codon[1], m.mut_codon[2], m.transitions, m.transversions, m.gap_columns,
             m.gap_bases1, m.gap_bases2, m.gap_opens1, m.gap_opens2, m.query_chunk, m.chunk,
             static_cast<int>(m.reverse));
  // The list is walked twice because the count goes before the tuples, where the reader needs it
  // to know how many to expect.
  int tuples = 0;
  for (const tuple* t = m.tuples; t; t = t->next) ++tuples;
  out.format("\t%d", tuples);
  for (const tuple* t = m.tuples; t; t = t->next) out.format("\t%d,%d,%d", t->pos, t->diag, t->size);
  out.text("\n", 1);
}

// The fields of one line, read in order; any field that is missing or not a number makes the
// line malformed.
class line_reader {
 public:
  explicit line_reader(char* line) : at_(line) {}

  // Cuts the next field out in place by overwriting its tab with a terminator, so the returned
  // pointer lasts only as long as the line's buffer.
  const char* word() {
    if (!at_ || *at_ == '\0') return fail();
    char* begin = at_;
    at_ += std::strcspn(at_, "\t");
    if (*at_ == '\t') *at_++ = '\0';
    return begin;
  }
  // A tuple "5,-2,11" is read with the stops comma, comma, tab, each call stepping past its own
  // stop. The end of the line is accepted as well, since the last field has no tab after it.
  long long integer(char stop = '\t') {
    const char* begin = at_;
    if (!begin) return fail(), 0;
    char* end = nullptr;
    // strtoll() reports overflow through errno but does not clear it on success, so an old ERANGE
    // would make a good number fail.
    errno = 0;
    long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || (*end != stop && *end != '\0')) return fail(), 0;
    at_ = *end == stop ? end + 1 : end;
    return value;
  }
  int int32(char stop = '\t') {
    long long value = integer(stop);
    // 3000000000 fits a long long but fails here instead of being narrowed to another value.
    if (value < -2147483648LL || value > 2147483647LL) return fail(), 0;
    return static_cast<int>(value);
  }
  double real() {
    const char* begin = at_;
    if (!begin) return fail(), 0;
    char* end = nullptr;
    double value = std::strtod(begin, &end);
    if (end == begin || (*end != '\t' && *end != '\0')) return fail(), 0;
    at_ = *end == '\t' ? end + 1 : end;
    return value;
  }
  bool good() const { return good_; }
  bool at_end() const { return at_ && *at_ == '\0'; }

 private:
  // Failure sticks: with at_ null every later read fails too, so a caller can read a whole line
  // and test good() once. The empty string keeps the result of word() valid where a std::string is
  // built from it.
  const char* fail() {
    good_ = false;
    at_ = nullptr;
    return "";
  }
  char* at_;
  bool good_ = true;
};

struct file_closer {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void malformed(const std::string& path, long line, const char* what) {
  throw shard_error("* Error : \"" + path + "\" is not a complete vesk shard file: line " + std::to_string(line) +
                    " " + what + "\n");
}

}  // namespace

void write_shard(output_writer& out, const shard_header& h, const MA* head) {
  out.format("%s\t%d\n", shard_magic, shard_version);
  out.format("records\t%d\t%d\n", h.first_record, h.last_record);
  out.format("first\t%d\t%lld\n", h.first_records, h.first_letters);
  out.format("second\t%d\t%lld\n", h.second_records, h.second_letters);
  out.format("search\t%d\t%d\t%d\t%d\t%a\t%a\n", h.sort_code, h.strands, h.candidate_limit, h.threshold, h.lambda,
             h.K);
  out.format("options\t%s\n", h.search_options.c_str());
  for (int strand = 0; strand < 2; ++strand) {
    out.format("candidates\t%s", strand_names[strand]);
    for (long long count : h.candidate_counts[strand]) out.format("\t%lld", count);
    out.text("\n", 1);
  }
  long long records = 0;
  for (const MA* m = head; m; m = m->next, ++records) write_ma(out, *m);
  out.format("end\t%lld\n", records);
}

shard_contents read_shard(const std::string& path, record_pools& pools) {
  std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "r"));
  if (!file)
    throw shard_error("* Error : cannot open the shard file \"" + path + "\": " + std::strerror(errno) + "\n");
  shard_contents c;
  shard_header& h = c.header;
  char* buffer = nullptr;
  std::size_t capacity = 0;
  std::unique_ptr<char, decltype(&std::free)> owner(nullptr, &std::free);
  long line_number = 0;
  bool ended = false;
  int candidate_lines = 0;
  ssize_t length;
  while ((length = ::getline(&buffer, &capacity, file.get())) >= 0) {
    // getline() may have moved the buffer and freed the old one, so the owner drops its pointer
    // without freeing it and takes the current one. A throw further down then frees the buffer.
    owner.release();
    owner.reset(buffer);
    ++line_number;
    if (ended) malformed(path, line_number, "follows the end line");
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    line_reader r(buffer);
    const std::string kind = r.word();
    if (line_number == 1) {
      if (kind != shard_magic || r.int32() != shard_version || !r.good() || !r.at_end())
        malformed(path, line_number, "is not the header \"vesk-shard\t1\" (a file written with --format shard)");
      continue;
    }
    if (kind == "ma") {
      MA* m = pools.alignments.take("ma", "read_shard()");
      m->next = nullptr;
      m->tuples = nullptr;
      m->left1 = r.int32();
      m->left2 = r.int32();
      m->right1 = r.int32();
      m->right2 = r.int32();
      m->score = r.int32();
      // The writer widened a float to a double, so narrowing it again gives back the same value.
      m->entropy = static_cast<float>(r.real());
      m->mutual_info = static_cast<float>(r.real());
      for (int& n : m->mut_codon) n = r.int32();
      m->transitions = r.int32();
      m->transversions = r.int32();
      m->gap_columns = r.int32();
      m->gap_bases1 = r.int32();
      m->gap_bases2 = r.int32();
      m->gap_opens1 = r.int32();
      m->gap_opens2 = r.int32();
      m->query_chunk = r.int32();
      m->chunk = r.int32();
      const int reverse = r.int32();
      m->reverse = static_cast<std::uint8_t>(reverse != 0);
      const int tuples = r.int32();
      if (tuples < 0) malformed(path, line_number, "gives a negative tuple count");
      tuple* last = nullptr;
      // Testing good() ends the loop at the first missing tuple, so a count of 1000000000 on a
      // short line does not build that many.
      for (int i = 0; i < tuples && r.good(); ++i) {
        const int pos = r.int32(',');
        const int diag = r.int32(',');
        const int size = r.int32();
        tuple* t = CreateTuple(pools, pos, diag, size);
        (last ? last->next : m->tuples) = t;
        last = t;
      }
      if (!r.good() || !r.at_end()) malformed(path, line_number, "is not a record of 20 numbers and its tuples");
      // The header counts records from 1 and query_chunk from 0: a shard of records 3 to 5 takes
      // 2, 3 and 4. The check needs the records line to have been read before the alignments.
      if (m->query_chunk < h.first_record - 1 || m->query_chunk >= h.last_record)
        malformed(path, line_number, "holds a record outside the shard's range of first-file records");
      (c.tail ? c.tail->next : c.head) = m;
      c.tail = m;
      ++c.records;
      continue;
    }
    if (kind == "records") {
      h.first_record = r.int32();
      h.last_record = r.int32();
    } else if (kind == "first") {
      h.first_records = r.int32();
      h.first_letters = r.integer();
    } else if (kind == "second") {
      h.second_records = r.int32();
      h.second_letters = r.integer();
    } else if (kind == "search") {
      h.sort_code = r.int32();
      h.strands = r.int32();
      h.candidate_limit = r.int32();
      h.threshold = r.int32();
      h.lambda = r.real();
      h.K = r.real();
    } else if (kind == "options") {
      h.search_options = r.word();
    } else if (kind == "candidates") {
      const std::string strand = r.word();
      const int index = strand == strand_names[0] ? 0 : strand == strand_names[1] ? 1 : -1;
      if (index < 0) malformed(path, line_number, "names a strand other than f and r");
      for (long long& count : h.candidate_counts[index]) count = r.integer();
      ++candidate_lines;
    } else if (kind == "end") {
      // integer() returns 0 on failure, which would match a shard without alignments, so good() is
      // tested as well.
      if (r.integer() != c.records || !r.good())
        malformed(path, line_number, "does not give the number of records read");
      ended = true;
    } else {
      malformed(path, line_number, "is of no kind a shard holds");
    }
    if (!r.good() || !r.at_end()) malformed(path, line_number, "does not hold the numbers its kind needs");
  }
  // The getline() call that ended the loop may have allocated or moved the buffer too.
  owner.release();
  owner.reset(buffer);
  if (line_number == 0) malformed(path, 1, "is missing (the file is empty)");
  // A file cut exactly between two lines holds nothing but well-formed lines; the absent end line
  // is what tells it from a whole one.
  if (!ended) malformed(path, line_number + 1, "is missing: the end line (the file was cut short)");
  if (candidate_lines != 2 || h.first_record < 1 || h.last_record < h.first_record)
    malformed(path, line_number, "ends a file whose header lines are incomplete");
  return c;
}

}  // namespace vesk

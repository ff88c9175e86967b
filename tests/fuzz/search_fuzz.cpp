// libFuzzer target: a whole run in this process on two tiny fuzzed sequences with fuzzed
// options. The input is text: the first line holds the options, separated by blanks; the rest
// is the first file, up to a line "=" after which comes the second file (without it the file
// is compared with itself). The run must end as the process would, with status 0 or 1 and the
// message of its failure; in the tabular format every alignment must lie inside its records.
//
// Options that ask for far more work than the sequences need are skipped rather than run:
// seed key tables beyond a few megabytes, and window ranges that would take the regrouping
// through thousands of passes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "driver/cli.h"
#include "driver/run.h"
#include "driver/settings.h"
#include "input/fasta_plain_reading.h"

namespace {

constexpr std::size_t max_arguments = 64;
// 2^21 + 1 offsets per seed and strand: 8 MB, plus as much for the count while it is built.
constexpr double max_key_table_entries = 2097152.0;
constexpr int max_regroup_passes = 64;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "search_fuzz: %s\n", what);
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) broken(what);
}

struct fuzz_case {
  std::vector<std::string> args;
  std::string first;
  std::string second;
  bool two_files = false;
};

fuzz_case split(std::string_view text) {
  fuzz_case c;
  const std::size_t line_end = text.find('\n');
  const std::string_view options = text.substr(0, line_end);
  for (std::size_t at = 0; at <= options.size();) {
    const std::size_t blank = std::min(options.find(' ', at), options.size());
    if (blank > at) c.args.emplace_back(options.substr(at, blank - at));
    at = blank + 1;
  }
  const std::string_view files = line_end == std::string_view::npos ? std::string_view{} : text.substr(line_end + 1);
  const std::size_t separator = files.find("\n=\n");
  c.first = files.substr(0, separator);
  if (separator != std::string_view::npos) {
    c.two_files = true;
    c.second = files.substr(separator + 3);
  }
  c.args.push_back("a.fa");
  if (c.two_files) c.args.push_back("b.fa");
  return c;
}

// The number of regrouping passes the window range asks for, up to the limit.
int regroup_passes(const vesk::parameter_record& p) {
  if (!(p.gp_window_coef > 1.0) || p.gp_window_min > p.gp_window_max) return 0;
  int passes = 0;
  for (double window = p.gp_window_min; passes <= max_regroup_passes; ++passes) {
    const double next = std::trunc(window * p.gp_window_coef) + 1.0;
    if (!(next <= p.gp_window_max)) break;
    window = next;
  }
  return passes;
}

// Whether the run is worth making: the options are read once here for their cost.
bool affordable(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"vesk"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  const vesk::file_checks anything{[](const std::string&) { return true; }, [](const std::string&) { return true; }};
  vesk::parameter_record p;
  vesk::run_state_record v;
  vesk::set_start_up_values(p);
  const vesk::command_line_outcome outcome =
      vesk::parse_command_line(static_cast<int>(argv.size()) - 1, argv.data(), p, v, anything);
  bool cheap = true;
  if (outcome.action == vesk::command_line_outcome::next::run) {
    double entries = 0;
    for (int i = 0; i < p.gp_motif_count; ++i) entries += std::ldexp(1.0, p.gp_motif_bitweight[i]);
    cheap = entries <= max_key_table_entries && regroup_passes(p) <= max_regroup_passes;
  }
  std::free(p.gp_matrix);
  return cheap;
}

// The sizes of the records of a file by name, as the output prints the names: text up to a
// NUL byte, which a header may hold.
std::multimap<std::string, int> record_sizes(const std::string& image, const std::string& name) {
  const vesk_test::reference_read r = vesk_test::read_plainly(image, name);
  std::multimap<std::string, int> sizes;
  for (std::size_t k = 0; k < r.names.size(); ++k) sizes.emplace(r.names[k].c_str(), r.sizes[k]);
  return sizes;
}

bool inside_a_record(const std::multimap<std::string, int>& sizes, const std::string& name, long a, long b) {
  const auto [begin, end] = sizes.equal_range(name);
  for (auto it = begin; it != end; ++it)
    if (a >= 1 && b >= 1 && a <= it->second && b <= it->second) return true;
  return false;
}

// Every line of the tabular format: both alignments inside a record of their name.
void check_tabular(const std::string& out, const fuzz_case& c) {
  const auto first = record_sizes(c.first, "a.fa");
  const auto second = c.two_files ? record_sizes(c.second, "b.fa") : first;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string query, subject, cell;
    std::getline(fields, query, '\t');
    std::getline(fields, subject, '\t');
    long values[10] = {};
    for (long& value : values) {
      if (!std::getline(fields, cell, '\t')) broken("a tabular line with fewer than twelve fields");
      value = std::strtol(cell.c_str(), nullptr, 10);
    }
    expect(inside_a_record(first, query, values[4], values[5]), "query positions outside the record");
    expect(inside_a_record(second, subject, values[6], values[7]), "subject positions outside the record");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz_case c = split(std::string_view(reinterpret_cast<const char*>(data), size));
  if (c.args.size() > max_arguments || !affordable(c.args)) return -1;
  std::vector<vesk::memory_file> files{{"a.fa", c.first}};
  if (c.two_files) files.push_back({"b.fa", c.second});

  const vesk::memory_run r = vesk::run_in_memory(c.args, files);
  expect(r.status == 0 || r.status == 1, "a status other than 0 or 1");
  if (r.status == 1) {
    expect(r.message.rfind("** ERROR:\n  ", 0) == 0 || r.message.rfind("* Error : ", 0) == 0,
           "a failure without its message");
    expect(r.output.empty(), "alignments written by a failed run");
    return 0;
  }
  if (!r.message.empty()) return 0;  // -h or -v
  // The last -d decides; the tabular format names and places every alignment.
  std::string display = "1";
  for (std::size_t i = 0; i + 1 < c.args.size(); ++i)
    if (c.args[i] == "-d" || c.args[i] == "--display") display = c.args[i + 1];
  if (display == "2") check_tabular(r.output, c);
  return 0;
}

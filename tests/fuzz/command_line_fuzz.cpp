// libFuzzer target: the command line, read in this process from argument vectors made of the
// fuzzer's bytes (one argument per line), with file checks that answer without the file
// system. Whatever the arguments, the reading must end in one of its four outcomes with the
// right text, and a command line it accepts must leave every value within what the search
// takes: the ranges of the options, seeds of 1 to 30 bits in span order, a window range in
// order, costs of the right signs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/params.h"
#include "driver/cli.h"
#include "driver/settings.h"
#include "seeds/seed_pattern.h"

namespace {

using vesk::command_line_outcome;
using vesk::parameter_record;

constexpr std::size_t max_arguments = 64;

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "command_line_fuzz: %s\n", what);
  std::abort();
}

void expect(bool holds, const char* what) {
  if (!holds) broken(what);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Names beginning with "x" are missing inputs, names beginning with "y" outputs that cannot
// be created: both errors are reachable, and no file is ever opened.
const vesk::file_checks fuzz_files{[](const std::string& name) { return name.empty() || name[0] != 'x'; },
                                   [](const std::string& name) { return name.empty() || name[0] != 'y'; }};

void check_seeds(const parameter_record& p) {
  expect(p.gp_motif_count >= 1 && p.gp_motif_count <= vesk::max_seed_patterns, "seed count");
  int min_span = 1 << 30, max_span = 0;
  for (int i = 0; i < p.gp_motif_count; ++i) {
    const std::string& m = p.gp_motif[i];
    int weight = 0;
    for (char c : m) {
      expect(c == '#' || c == '@' || c == '-', "a seed character other than # @ -");
      weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    }
    expect(weight >= 1 && weight <= vesk::max_seed_bitweight, "a seed weight outside 1 to 30 bits");
    expect(weight == p.gp_motif_bitweight[i], "a seed's weight as recorded");
    expect(static_cast<int>(m.size()) == p.gp_motif_span[i], "a seed's span as recorded");
    expect(i == 0 || p.gp_motif_span[i - 1] <= p.gp_motif_span[i], "seeds out of span order");
    if (p.gp_motif_span[i] < min_span) min_span = p.gp_motif_span[i];
    if (p.gp_motif_span[i] > max_span) max_span = p.gp_motif_span[i];
  }
  expect(p.gp_motif_min_span == min_span && p.gp_motif_max_span == max_span, "smallest or largest span");
}

void check_accepted(const parameter_record& p, const vesk::run_state_record& v) {
  auto in = [](double x, double lo, double hi) { return x >= lo && x <= hi; };
  expect(v.gv_nb_files == 1 || v.gv_nb_files == 2, "file count");
  expect(in(p.gp_display, 0, 5) && in(p.gp_reverse, 0, 2), "-d or -r");
  expect(in(p.gp_sort, 0, 89) && p.gp_sort % 10 != 9 && p.gp_sort_mode == p.gp_sort / 10, "-s");
  expect(p.gp_sort_criterion != nullptr, "sort criterion");
  expect(p.gp_tandem >= 0 && p.gp_max_output >= 1 && p.gp_select_chunk >= 0, "-T, -O or -S");
  expect(in(p.gp_xdrop, 0, 100) && in(p.gp_hit_criterion, 1, 2), "-X or -c");
  expect(in(p.gp_mutation_pct, 0, 99) && in(p.gp_alpha_pct, 1, 99) && in(p.gp_indel_pct, 0, 100), "-m, -a or -i");
  expect(in(p.gp_evalue, 1e-100, 1e10) && in(p.gp_entropy, 0, 6), "-E or -e");
  expect(in(p.gp_trim, 0, 1e100) && in(p.gp_window_coef, 0, 1e16), "-t or -w");
  expect(p.gp_window_min >= 0 && p.gp_window_min <= p.gp_window_max, "-W");
  expect(in(p.gp_gap_open, -100000, 0) && in(p.gp_gap_extend, -100000, 0), "-G");
  if (!p.gp_matrix_given)
    expect(p.gp_costs[0] >= 0 && p.gp_costs[1] <= 0 && p.gp_costs[2] <= 0 && p.gp_costs[3] <= 0, "-C signs");
  const bool given = p.gp_lambda >= 0 || p.gp_K >= 0;
  expect(!given || (in(p.gp_lambda, 1e-9, 1e9) && in(p.gp_K, 1e-9, 1e9)), "-L");
  check_seeds(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"vesk"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c != '\n') {
      current.push_back(c);
      continue;
    }
    args.push_back(current);
    current.clear();
    if (args.size() > max_arguments) return -1;
  }
  if (size > 0) args.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  parameter_record p;
  vesk::run_state_record v;
  vesk::set_start_up_values(p);
  const command_line_outcome outcome =
      vesk::parse_command_line(static_cast<int>(args.size()), argv.data(), p, v, fuzz_files);
  const std::string usage = vesk::usage_text(p);
  switch (outcome.action) {
    case command_line_outcome::next::run:
      expect(outcome.text.empty(), "text with a run");
      check_accepted(p, v);
      break;
    case command_line_outcome::next::help:
      expect(outcome.text == usage, "help without the usage text");
      break;
    case command_line_outcome::next::version:
      expect(outcome.text == "version 1.14\n", "version text");
      break;
    case command_line_outcome::next::refuse: {
      expect(outcome.text.rfind("** ERROR:\n  ", 0) == 0, "error without its opening");
      expect(ends_with(outcome.text, usage), "error without the usage text after it");
      // The message is one line: no argument holds a line end.
      const std::string message = outcome.text.substr(0, outcome.text.size() - usage.size());
      expect(message.find('\n', 12) == message.size() - 1, "error message of more than one line");
      break;
    }
  }
  std::free(p.gp_matrix);
  return 0;
}

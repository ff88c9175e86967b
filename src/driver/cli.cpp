#include "driver/cli.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "post/sort_merge.h"
#include "seeds/seed_pattern.h"
#include "stats/substitution.h"

namespace vesk {

namespace {

// Costs beyond this magnitude would overflow the alignment scores long before a genome-sized
// alignment ends; it is also the bound of the gap costs.
constexpr long max_abs_cost_value = 100000;

// Shown of an over-long file name in its error message: enough to recognise it.
constexpr std::size_t shown_name_bytes = 60;

[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void option_error(const command_line& cl, const char* option, const char* text) {
  command_line_error(cl.p, "\"", option, text);
}

// The option's value, or the "found without ..." error when the option is the last argument.
const char* option_value(command_line& cl, int position, const char* missing_text) {
  if (position + 1 >= cl.argc) option_error(cl, cl.argv[position], missing_text);
  return cl.argv[position + 1];
}

// A decimal long at `text` as strtol reads it. False when there are no digits or the value
// overflows a long.
// strtol and strtod take a char** end for historical reasons and never write through the text.
bool parse_long(const char* text, long& value, const char*& end) {
  errno = 0;
  value = std::strtol(text, const_cast<char**>(&end), 10);
  return end != text && errno != ERANGE;
}

// A real at `text` as strtod reads it. False when there is no number.
bool parse_double(const char* text, double& value, const char*& end) {
  value = std::strtod(text, const_cast<char**>(&end));
  return end != text;
}

// Written so that a NaN is outside every range.
bool within(double value, double min, double max) { return value >= min && value <= max; }

// 79 blanks.
const std::string separator_line = std::string(79, ' ') + '\n';

// ---- options ----

void read_sort(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  int value = 0;
  read_integer_argument(cl, position, value, 0, 89);
  cl.p.gp_sort = value;
  cl.p.gp_sort_mode = value / 10;
  if (value % 10 == 9) option_error(cl, option, "\" is followed by integers outside the range");
  cl.p.gp_chunk_key = gv_chunk_keys[value / 10];
  cl.p.gp_sort_criterion = gv_sort_criteria[value % 10];
}

void read_output(command_line& cl, int& position) {
  const char* name = option_value(cl, position, "\" found without filename");
  std::FILE* stream = std::fopen(name, "w");
  if (!stream) command_line_error(cl.p, "Can't create file \"", name, "\"");
  // A later -o replaces the earlier one, whose file stays empty.
  if (cl.v.gv_output) std::fclose(cl.v.gv_output);
  cl.v.gv_output = stream;
  position += 2;
}

void read_matrix_preset(command_line& cl, int& position) {
  int preset = 0;
  read_integer_argument(cl, position, preset, 0, 4);
  cl.p.gp_matrix_preset = preset;
  cl.p.gp_matrix_given = 0;
  cl.p.gp_gap_open = cl.p.gp_gap_presets[preset][0];
  cl.p.gp_gap_extend = cl.p.gp_gap_presets[preset][1];
  for (int i = 0; i < 4; ++i) cl.p.gp_costs[i] = cl.p.gp_cost_presets[preset][i];
  build_matrix_from_costs(cl.p.gp_matrix, cl.p.gp_costs, cl.p.gp_max_abs_cost);
}

void read_costs(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  int values[16];
  int count = read_integer_list_argument(cl, position, values, -max_abs_cost_value,
                                         max_abs_cost_value);
  for (int i = 0; i < count && i < 4; ++i) cl.p.gp_costs[i] = values[i];
  if (count == 16) {
    // A full matrix is taken as given: no sign conversion and no composition rescale.
    build_matrix_from_values(cl.p.gp_matrix, values, cl.p.gp_max_abs_cost);
    cl.p.gp_matrix_given = 1;
    return;
  }
  if (count > 4) command_line_error(cl.p, " -\"", option, "\" has an incorrect number of arguments");

  int* costs = cl.p.gp_costs;
  if (costs[0] < 0) {
    warning("match costs are converted into positive value");
    costs[0] = -costs[0];
  }
  // The values not given yet are checked too: they are still those of the earlier costs.
  if (costs[1] > 0 || costs[2] > 0 || costs[3] > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    for (int i = 1; i < 4; ++i) costs[i] = costs[i] < 0 ? costs[i] : -costs[i];
  }
  cl.p.gp_matrix_given = 0;
  if (count == 1) costs[1] = costs[2] = costs[3] = -costs[0];
  if (count == 2) costs[2] = costs[3] = costs[1];
  if (count == 3) costs[3] = costs[1];
  build_matrix_from_costs(cl.p.gp_matrix, cl.p.gp_costs, cl.p.gp_max_abs_cost);
}

void read_gaps(command_line& cl, int& position) {
  read_integer_pair_argument(cl, position, cl.p.gp_gap_open, -max_abs_cost_value,
                             max_abs_cost_value, cl.p.gp_gap_extend, -max_abs_cost_value,
                             max_abs_cost_value);
  if (cl.p.gp_gap_open > 0 || cl.p.gp_gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    if (cl.p.gp_gap_open > 0) cl.p.gp_gap_open = -cl.p.gp_gap_open;
    if (cl.p.gp_gap_extend > 0) cl.p.gp_gap_extend = -cl.p.gp_gap_extend;
  }
}

void read_lambda_k(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  double lambda = 0, k = 0;
  const char* end = nullptr;
  if (!parse_double(text, lambda, end) || *end != ',' || !parse_double(end + 1, k, end))
    option_error(cl, option, "\" is not followed by an <real>,<real>");
  if (!within(lambda, 1e-9, 1e9) || !within(k, 1e-9, 1e9))
    option_error(cl, option, "\" is followed by integers outside the range");
  cl.p.gp_lambda = lambda;
  cl.p.gp_K = k;
  position += 2;
}

void read_patterns(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without motif");
  if (!std::strpbrk(text, "#@"))
    command_line_error(cl.p, " pattern \"", text, "\"  doesn't have any \"#\" or \"@\" symbol");

  // The patterns are split and checked on a copy, so that an error leaves the earlier
  // patterns in place for the usage text that follows it.
  parameter_record candidate = cl.p;
  candidate.gp_motif_count = 0;
  for (const char* piece = text;;) {
    const char* comma = std::strchr(piece, ',');
    std::size_t length = comma ? static_cast<std::size_t>(comma - piece) : std::strlen(piece);
    candidate.gp_motif[candidate.gp_motif_count++].assign(piece, length);
    if (!comma) break;
    if (candidate.gp_motif_count == max_seed_patterns)
      command_line_error(cl.p, " pattern \"", option, "\" has too many seeds");
    piece = comma + 1;
  }
  for (int i = candidate.gp_motif_count; i < max_seed_patterns; ++i) candidate.gp_motif[i].clear();
  normalise_patterns(candidate);

  for (int i = 0; i < candidate.gp_motif_count; ++i) {
    if (candidate.gp_motif_bitweight[i] <= max_seed_bitweight) continue;
    char tail[128];
    std::snprintf(tail, sizeof tail, "\" weighs %d bits: at most %d bits can be indexed",
                  candidate.gp_motif_bitweight[i], max_seed_bitweight);
    command_line_error(cl.p, " pattern \"", candidate.gp_motif[i].c_str(), tail);
  }
  for (int i = 0; i < max_seed_patterns; ++i) {
    cl.p.gp_motif[i] = std::move(candidate.gp_motif[i]);
    cl.p.gp_motif_span[i] = candidate.gp_motif_span[i];
    cl.p.gp_motif_bitweight[i] = candidate.gp_motif_bitweight[i];
  }
  cl.p.gp_motif_count = candidate.gp_motif_count;
  cl.p.gp_motif_min_span = candidate.gp_motif_min_span;
  cl.p.gp_motif_max_span = candidate.gp_motif_max_span;
  position += 2;
}

void read_file_name(command_line& cl, const char* name) {
  if (cl.v.gv_nb_files == 2) command_line_error(cl.p, "Too many files : \"", name, "\" is the third one ...");
  std::size_t length = std::strlen(name);
  if (length >= max_file_name_bytes) {
    std::string shown(name, shown_name_bytes);
    shown += "...";
    command_line_error(cl.p, "file name \"", shown.c_str(), "\" is too long (16384 bytes or more)");
  }
  std::FILE* stream = std::fopen(name, "r");
  if (!stream) command_line_error(cl.p, "Can't open file \"", name, "\"");
  std::fclose(stream);
  cl.p.gp_file[cl.v.gv_nb_files++].assign(name, length);
}

// ---- the option table ----

enum class option_kind { integer, real, flag, custom };

struct option_entry {
  const char* short_form;
  const char* long_form;
  option_kind kind;
  int parameter_record::*int_field;
  double parameter_record::*real_field;
  double min;
  double max;
  void (*read)(command_line& cl, int& position);
};

constexpr long int_max = 2147483647;

void show_help(command_line& cl, int&) {
  print_usage(cl.p);
  end_process(0);
}

void show_version(command_line&, int&) {
  write_error_text("version 1.14\n");
  end_process(0);
}

void read_windows(command_line& cl, int& position) {
  read_integer_pair_argument(cl, position, cl.p.gp_window_min, 0, int_max, cl.p.gp_window_max, 0,
                             int_max);
}

const option_entry options[] = {
    {"-h", "--help", option_kind::custom, nullptr, nullptr, 0, 0, show_help},
    {"-d", "--display", option_kind::integer, &parameter_record::gp_display, nullptr, 0, 5, nullptr},
    {"-r", "--reverse", option_kind::integer, &parameter_record::gp_reverse, nullptr, 0, 2, nullptr},
    {"-l", "--lowercase", option_kind::flag, &parameter_record::gp_lowercase, nullptr, 0, 0, nullptr},
    {"-s", "--sort", option_kind::custom, nullptr, nullptr, 0, 0, read_sort},
    {"-o", "--output", option_kind::custom, nullptr, nullptr, 0, 0, read_output},
    {"-T", "--Tandems", option_kind::integer, &parameter_record::gp_tandem, nullptr, 0, int_max, nullptr},
    {"-O", "--nbO", option_kind::integer, &parameter_record::gp_max_output, nullptr, 1, int_max, nullptr},
    {"-S", "--nbs", option_kind::integer, &parameter_record::gp_select_chunk, nullptr, 0, int_max, nullptr},
    {"-M", "--Matrix", option_kind::custom, nullptr, nullptr, 0, 0, read_matrix_preset},
    {"-C", "--Costs", option_kind::custom, nullptr, nullptr, 0, 0, read_costs},
    {"-G", "--Gaps", option_kind::custom, nullptr, nullptr, 0, 0, read_gaps},
    {"-X", "--Xdrop", option_kind::integer, &parameter_record::gp_xdrop, nullptr, 0, 100, nullptr},
    {"-E", "--Expectation", option_kind::real, nullptr, &parameter_record::gp_evalue, 1e-100, 1e10, nullptr},
    {"-L", "--Lambda", option_kind::custom, nullptr, nullptr, 0, 0, read_lambda_k},
    {"-W", "--Windows", option_kind::custom, nullptr, nullptr, 0, 0, read_windows},
    {"-w", "--window", option_kind::real, nullptr, &parameter_record::gp_window_coef, 0, 1e16, nullptr},
    {"-p", "--pattern", option_kind::custom, nullptr, nullptr, 0, 0, read_patterns},
    {"-c", "--hitcriterion", option_kind::integer, &parameter_record::gp_hit_criterion, nullptr, 1, 2, nullptr},
    {"-e", "--entropy", option_kind::real, nullptr, &parameter_record::gp_entropy, 0, 6, nullptr},
    {"-t", "--trim", option_kind::real, nullptr, &parameter_record::gp_trim, 0, 1e100, nullptr},
    {"-v", "--version", option_kind::custom, nullptr, nullptr, 0, 0, show_version},
    {"-m", "--mutations", option_kind::integer, &parameter_record::gp_mutation_pct, nullptr, 0, 99, nullptr},
    {"-a", "--alpha", option_kind::integer, &parameter_record::gp_alpha_pct, nullptr, 1, 99, nullptr},
    {"-i", "--indels", option_kind::integer, &parameter_record::gp_indel_pct, nullptr, 0, 100, nullptr},
    {"--threads", "--threads", option_kind::integer, &parameter_record::gp_threads, nullptr, 1, 1024, nullptr},
};

const option_entry* find_option(const char* argument) {
  for (const option_entry& o : options)
    if (std::strcmp(argument, o.short_form) == 0 || std::strcmp(argument, o.long_form) == 0) return &o;
  return nullptr;
}

}  // namespace

// ---- the readers ----

void read_integer_argument(command_line& cl, int& position, int& destination, long min, long max) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  long value = 0;
  const char* end = nullptr;
  if (!parse_long(text, value, end))
    option_error(cl, option, "\" is not followed by an integer or by an integer outside the range");
  if (value < min || value > max) option_error(cl, option, "\" is followed by an integer outside the range");
  destination = static_cast<int>(value);
  position += 2;
}

void read_real_argument(command_line& cl, int& position, double& destination, double min,
                        double max) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  errno = 0;
  double value = std::strtod(text, nullptr);
  if (errno == ERANGE) option_error(cl, option, "\" is not followed by a double");
  if (!within(value, min, max)) option_error(cl, option, "\" is followed by a double outside the range");
  destination = value;
  position += 2;
}

void read_integer_pair_argument(command_line& cl, int& position, int& first, long first_min,
                                long first_max, int& second, long second_min, long second_max) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  // Overflow is not a format error here: the clamped value fails the range test instead.
  char* stop = nullptr;
  long a = std::strtol(text, &stop, 10);
  long b = 0;
  bool read_both = stop != text && *stop == ',';
  if (read_both) {
    const char* second_text = stop + 1;
    b = std::strtol(second_text, &stop, 10);
    read_both = stop != second_text;
  }
  if (!read_both) option_error(cl, option, "\" is not followed by an <int>,<int>");
  if (a < first_min || a > first_max || b < second_min || b > second_max)
    option_error(cl, option, "\" is followed by integers  outside the range");
  first = static_cast<int>(a);
  second = static_cast<int>(b);
  position += 2;
}

int read_integer_list_argument(command_line& cl, int& position, int values[16], long min,
                               long max) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  int count = 0;
  for (const char* item = text;;) {
    long value = 0;
    const char* end = nullptr;
    if (!parse_long(item, value, end)) option_error(cl, option, "\" is not followed by a list of integers");
    if (value < min || value > max) option_error(cl, option, "\" is followed by an integer outside the range");
    values[count++] = static_cast<int>(value);
    // Characters after an item's digits are ignored up to the next comma.
    const char* comma = std::strchr(end, ',');
    if (!comma) break;
    if (count == 16) command_line_error(cl.p, " -\"", option, "\" has too many arguments");
    item = comma + 1;
  }
  position += 2;
  return count;
}

// ---- the error printer and the usage text ----

void command_line_error(const parameter_record& p, const char* a, const char* b, const char* c) {
  std::string text = "** ERROR:\n  ";
  text += a;
  text += b;
  text += c;
  text += '\n';
  text += usage_text(p);
  write_error_text(text.c_str());
  end_process(1);
}

void print_usage(const parameter_record& p) { write_error_text(usage_text(p).c_str()); }

std::string usage_text(const parameter_record& p) {
  std::string u;
  u.reserve(6144);
  u += "*  usage:\n";
  u += "  vesk [options] { file.mfas | file1.mfas file2.mfas }\n";
  u += "      -h       display this Help screen\n";
  u += "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
       "                  1 : Display alignment positions + alignments + stats (default)\n"
       "                  2 : Display blast-like tabular output\n"
       "                  3 : Display light tabular output (better for post-processing)\n"
       "                  4 : Display BED file output\n"
       "                  5 : Display PSL file output\n";
  u += "      -r <int>    0 : process forward (query) strand\n"
       "                  1 : process Reverse complement strand\n"
       "                  2 : process both forward and Reverse complement strands (default)\n";
  u += "      -o <str> Output file\n";
  u += "      -l       mask Lowercase regions (seed algorithm only)\n";
  u += "      -s <int> Sort according to\n"
       "                  0 : alignment scores\n"
       "                  1 : entropy\n"
       "                  2 : mutual information (experimental)\n"
       "                  3 : both entropy and score\n"
       "                  4 : positions on the 1st file\n"
       "                  5 : positions on the 2nd file\n"
       "                  6 : alignment % id\n"
       "                  7 : 1st file sequence % id\n"
       "                  8 : 2nd file sequence % id\n";
  u += "                  10-18 : (0-8) + sort by first fasta chunks first\n"
       "                  20-28 : (0-8) + sort by second fasta chunks first\n"
       "                  30-38 : (0-8) + sort by both first/second chunks first\n";
  u += "                  40-48 : (10-18) + sort chunk results with (0-8) criterion (first fasta file)\n"
       "                  50-58 : (20-28) + sort chunk results with (0-8) criterion (second fasta file)\n"
       "                  60-68 : (30-38) + sort chunk results with (0-8) criterion (first fasta file)\n"
       "                  70-75 : (30-38) + sort chunk results with (0-8) criterion (second fasta file)\n"
       "                  80-85 : (30-38) + sort chunk results with (0-8) criterion (both fasta files)\n";
  u += "      -v       display the current Version\n";
  u += separator_line;
  u += "      -M <int> select a scoring Matrix (default 3):\n"
       "               [Match,Transversion,Transition],(Gopen,Gext)\n";
  const int(*costs)[4] = p.gp_cost_presets;
  const int(*gaps)[2] = p.gp_gap_presets;
  for (int p = 0; p < 4; p += 2)
    append_format(u, "               %2d : [%3d,%3d,%3d],(%3d,%3d)  %2d : [%3d,%3d,%3d],(%3d,%3d)\n", p,
                  costs[p][0], costs[p][1], costs[p][2], gaps[p][0], gaps[p][1], p + 1, costs[p + 1][0],
                  costs[p + 1][1], costs[p + 1][2], gaps[p + 1][0], gaps[p + 1][1]);
  append_format(u, "               %2d : [%3d,%3d,%3d],(%3d,%3d)\n", 4, costs[4][0], costs[4][1],
                costs[4][2], gaps[4][0], gaps[4][1]);
  u += "      -C <int>[,<int>[,<int>[,<int>]]]\n"
       "               reset match/mismatch/transistion/other Costs (penalties)\n"
       "               you can also give the 16 values of matrix (ACGT order)\n";
  u += "      -G <int>,<int> reset Gap opening/extension penalties\n";
  u += "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n";
  append_format(u, "      -X <int>  Xdrop threshold score (default %d)\n", p.gp_xdrop);
  append_format(u, "      -E <int>  E-value threshold (default %1.2g)\n", p.gp_evalue);
  append_format(u,
                "      -e <real> low complexity filter :\n"
                "                minimal allowed Entropy of trinucleotide distribution\n"
                "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
                p.gp_entropy);
  u += separator_line;
  append_format(u, "      -O <int> limit number of Output alignments (default %d)\n", p.gp_max_output);
  append_format(u,
                "      -S <int> Select sequence from the first multi-fasta file (default %d)\n"
                "                 * use 0 to select the full first multi-fasta file\n",
                p.gp_select_chunk);
  append_format(u,
                "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
                "               valid for single sequence comparison only (default %d bp)\n",
                p.gp_tandem);
  u += separator_line;
  append_format(u,
                "      -p <str> seed Pattern(s)\n"
                "                 * use '#' for match\n"
                "                 * use '@' for match or transition\n"
                "                 * use '-' or '_' for joker\n"
                "                 * use ',' for seed separator (max: %d seeds)\n"
                "                 - example with one seed :\n"
                "                    vesk file.fas -p  \"#@#--##--#-##@#\"\n"
                "                 - example with two complementary seeds :\n"
                "                    vesk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n",
                max_seed_patterns);
  u += "                 (default  \"";
  for (int i = 0; i < p.gp_motif_count; ++i) {
    u += p.gp_motif[i];
    u += i + 1 < p.gp_motif_count ? ',' : '"';
  }
  u += ")\n";
  append_format(u, "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %d)\n",
                p.gp_hit_criterion);
  u += separator_line;
  append_format(u,
                "      -t <real> Trim out over-represented seeds codes\n"
                "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n",
                p.gp_trim);
  append_format(u, "      -a <int> statistical tolerance Alpha (%%) (default %d%%)\n", p.gp_alpha_pct);
  append_format(u, "      -i <int> Indel rate (%%)                  (default %d%%)\n", p.gp_indel_pct);
  append_format(u, "      -m <int> Mutation rate (%%)               (default %d%%)\n", p.gp_mutation_pct);
  u += separator_line;
  append_format(u,
                "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
                "                     alignments (default <%d,%d>)\n",
                p.gp_window_min, p.gp_window_max);
  append_format(u,
                "      -w <real> Window size coefficient for post-processing and grouping\n"
                "                alignments (default %g)\n"
                "                NOTE : -w 0 disables post-processing\n",
                p.gp_window_coef);
  u += separator_line;
  u += "      --threads <int> number of threads searching at once, 1 to 1024\n"
       "                      (default : the cores this process may use)\n";
  return u;
}

// ---- the whole command line ----

void read_command_line(int argc, char** argv, parameter_record& p, run_state_record& v) {
  command_line cl{argc, argv, p, v};
  int position = 1;
  while (position < argc) {
    const char* argument = argv[position];
    if (argument[0] != '-') {
      read_file_name(cl, argument);
      ++position;
      continue;
    }
    const option_entry* o = find_option(argument);
    if (!o) option_error(cl, argument, "\" is not a valid argument");
    switch (o->kind) {
      case option_kind::integer:
        read_integer_argument(cl, position, p.*(o->int_field), static_cast<long>(o->min), static_cast<long>(o->max));
        break;
      case option_kind::real:
        read_real_argument(cl, position, p.*(o->real_field), o->min, o->max);
        break;
      case option_kind::flag:
        p.*(o->int_field) = 1;
        ++position;
        break;
      case option_kind::custom:
        o->read(cl, position);
        break;
    }
  }
  if (v.gv_nb_files == 0) command_line_error(p, "No file found", " ... ", "give at least one file ...");
}

}  // namespace vesk

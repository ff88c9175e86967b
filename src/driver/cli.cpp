/*
 * Turns the argument list into a filled parameter record, or into a help, version or refusal text
 * for the caller to print. parse_command_line wraps the arguments and the two records in a
 * command_line and hands it to read_arguments, which walks the list once from left to right. A
 * word that is not an option goes to read_file_name; an option is looked up in a table that names
 * a field with its bounds or a reader function. Readers share one calling rule: on entry position
 * stands on the option, on success it stands just past what was consumed. Errors and early stops
 * leave by exception and become outcomes in parse_command_line. Rules between options are checked
 * after the walk, so they do not depend on the order typed.
 */
#include "driver/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/messages.h"
#include "output/formats.h"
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

// Help and version stop the reading like an error does, without being one.
struct early_stop {
  // Picks the text that parse_command_line returns: the usage text for help, the version line
  // otherwise.
  command_line_outcome::next action;
};

// The opening quote is added here, so text must begin with the closing one: option -o with the
// text '" found without filename' reads '"-o" found without filename'. Callers rely on this never
// returning and go on without an else branch.
[[noreturn]] void option_error(const command_line& cl, const char* option, const char* text) {
  command_line_error(cl.p, "\"", option, text);
}

// The option's value, or the "found without ..." error when the option is the last argument.
const char* option_value(command_line& cl, int position, const char* missing_text) {
  // Only a missing argument is an error. The next word is taken even when it starts with '-',
  // which negative values need: in "-G -16,-4" the second word is the value, not an option.
  if (position + 1 >= cl.argc) option_error(cl, cl.argv[position], missing_text);
  return cl.argv[position + 1];
}

// A decimal long at `text` as strtol reads it, `end` just after it. False when there are no
// digits or the value overflows a long.
// strtol and strtod take a char** end for historical reasons and never write through the text.
bool parse_long(const char* text, long& value, const char*& end) {
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // look like an overflow here.
  errno = 0;
  value = std::strtol(text, const_cast<char**>(&end), 10);
  // end == text means that no digit was read. Whatever follows the digits is left for the caller
  // to judge through end, since some callers expect a ',' or a '-' there.
  return end != text && errno != ERANGE;
}

// A real at `text` as strtod reads it, `end` just after it. False when there is no number;
// errno tells an overflow or underflow.
bool parse_double(const char* text, double& value, const char*& end) {
  errno = 0;
  value = std::strtod(text, const_cast<char**>(&end));
  // Unlike parse_long, a value out of the range of a double still returns true: read_real_argument
  // looks at errno itself, and read_lambda_k lets its bounds refuse the result.
  return end != text;
}

// Written so that a NaN is outside every range.
bool within(double value, double min, double max) { return value >= min && value <= max; }

// 79 blanks.
const std::string separator_line = std::string(79, ' ') + '\n';

// ---- options ----

void read_sort(command_line& cl, int& position) {
  // Kept before the value is read, because read_integer_argument moves position past it and the
  // error below still has to name the option.
  const char* option = cl.argv[position];
  int value = 0;
  read_integer_argument(cl, position, value, 0, 89);
  cl.p.gp_sort = value;
  // The tens digit picks the chunk key and the units digit the criterion: 42 gives mode 4,
  // gv_chunk_keys[4] and gv_sort_criteria[2].
  cl.p.gp_sort_mode = value / 10;
  // The bounds 0 to 89 let 9, 19 and so on up to 89 through. The criteria run from 0 to 8, so a
  // units digit of 9 has to be refused before it is used as an index.
  if (value % 10 == 9) option_error(cl, option, "\" is followed by integers outside the range");
  cl.p.gp_chunk_key = gv_chunk_keys[value / 10];
  cl.p.gp_sort_criterion = gv_sort_criteria[value % 10];
}

// Only the name is kept: the run opens the file when it writes, so that an error anywhere
// before (a later option, an input, the search) leaves an existing file as it was. A later -o
// replaces the earlier one, whose file is never touched.
void read_output(command_line& cl, int& position) {
  const char* name = option_value(cl, position, "\" found without filename");
  // Asked now so that a name that cannot be written is refused before any search time is spent.
  if (!cl.files.can_create(name)) command_line_error(cl.p, "Can't create file \"", name, "\"");
  cl.p.gp_output_file = name;
  position += 2;
}

// --dotplot and --summary keep the name only: the file is written when the alignments are.
void read_overview_file(command_line& cl, int& position, std::string& destination) {
  const char* name = option_value(cl, position, "\" found without filename");
  // An empty field stands for an option not given, which is how check_part_options reads it, so an
  // empty name cannot be stored as a request.
  if (*name == '\0') option_error(cl, cl.argv[position], "\" found without filename");
  destination = name;
  position += 2;
}

void read_dotplot(command_line& cl, int& position) { read_overview_file(cl, position, cl.p.gp_dotplot_file); }
void read_summary(command_line& cl, int& position) { read_overview_file(cl, position, cl.p.gp_summary_file); }

void read_matrix_preset(command_line& cl, int& position) {
  int preset = 0;
  // The bounds match the five presets, 0 to 4, that the usage text lists; preset indexes the cost
  // and gap tables directly below.
  read_integer_argument(cl, position, preset, 0, 4);
  cl.p.gp_matrix_preset = preset;
  cl.p.gp_matrix_given = 0;
  // A preset brings its gap costs with it, so it replaces those of an earlier -G as well as the
  // costs of an earlier -C. To change the gaps of a preset, -G has to come after -M.
  cl.p.gp_gap_open = cl.p.gp_gap_presets[preset][0];
  cl.p.gp_gap_extend = cl.p.gp_gap_presets[preset][1];
  for (int i = 0; i < 4; ++i) cl.p.gp_costs[i] = cl.p.gp_cost_presets[preset][i];
  build_matrix_from_costs(cl.p.gp_matrix, cl.p.gp_costs, cl.p.gp_max_abs_cost);
}

void read_costs(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  int values[16];
  // Accepts 1 to 16 values; the entries of values past count stay unset, so each later use is
  // bounded by count.
  int count = read_integer_list_argument(cl, position, values, -max_abs_cost_value,
                                         max_abs_cost_value);
  // Fields beyond count keep their earlier values for now. They take part in the sign check below
  // and are overwritten afterwards when count is 1, 2 or 3.
  for (int i = 0; i < count && i < 4; ++i) cl.p.gp_costs[i] = values[i];
  if (count == 16) {
    // A full matrix is taken as given: no sign conversion and no composition rescale.
    build_matrix_from_values(cl.p.gp_matrix, values, cl.p.gp_max_abs_cost);
    // Marks the matrix as the user's own. The other path of this function and read_matrix_preset
    // reset the mark to 0, so the last of -C and -M decides.
    cl.p.gp_matrix_given = 1;
    return;
  }
  // Reached with 5 to 15 values, which are neither a cost list nor a full matrix.
  if (count > 4) command_line_error(cl.p, " -\"", option, "\" has an incorrect number of arguments");

  int* costs = cl.p.gp_costs;
  if (costs[0] < 0) {
    warning("match costs are converted into positive value");
    // Done before the missing costs are filled in, because a single value is negated to make the
    // mismatch costs: "-C -5" becomes 5 here and then 5,-5,-5,-5.
    costs[0] = -costs[0];
  }
  // The values not given yet are checked too: they are still those of the earlier costs.
  if (costs[1] > 0 || costs[2] > 0 || costs[3] > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    // Costs already negative are kept, so a mixed list ends up with one sign: 4,-3,2 becomes
    // -4,-3,-2. A zero stays zero.
    for (int i = 1; i < 4; ++i) costs[i] = costs[i] < 0 ? costs[i] : -costs[i];
  }
  cl.p.gp_matrix_given = 0;
  // A single cost sets all mismatches to its opposite. With two or three values the ones left out
  // repeat the second: "-C 5,-4" gives 5,-4,-4,-4 and "-C 5,-4,-3" gives 5,-4,-3,-4.
  if (count == 1) costs[1] = costs[2] = costs[3] = -costs[0];
  if (count == 2) costs[2] = costs[3] = costs[1];
  if (count == 3) costs[3] = costs[1];
  // Must follow the sign changes and the filling in, since the matrix is built from the four final
  // costs.
  build_matrix_from_costs(cl.p.gp_matrix, cl.p.gp_costs, cl.p.gp_max_abs_cost);
}

void read_gaps(command_line& cl, int& position) {
  // The bounds are symmetric, so the sign change below cannot take a cost out of the permitted
  // range.
  read_integer_pair_argument(cl, position, cl.p.gp_gap_open, -max_abs_cost_value,
                             max_abs_cost_value, cl.p.gp_gap_extend, -max_abs_cost_value,
                             max_abs_cost_value);
  if (cl.p.gp_gap_open > 0 || cl.p.gp_gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    // The two costs are turned separately: "-G -16,4" keeps -16 and only changes 4 into -4.
    if (cl.p.gp_gap_open > 0) cl.p.gp_gap_open = -cl.p.gp_gap_open;
    if (cl.p.gp_gap_extend > 0) cl.p.gp_gap_extend = -cl.p.gp_gap_extend;
  }
}

void read_lambda_k(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  double lambda = 0, k = 0;
  const char* end = nullptr;
  // The tests run from left to right and each parse sets end for the next one: for "0.5,0.25" end
  // stops at the comma, the second parse starts just after it and end must then be at the closing
  // zero byte. Text after the second number is refused.
  if (!parse_double(text, lambda, end) || *end != ',' || !parse_double(end + 1, k, end) || *end != '\0')
    option_error(cl, option, "\" is not followed by an <real>,<real>");
  // Also catches what parse_double lets pass: an overflow comes back as infinity, an underflow as
  // zero or a tiny number, and "nan" is within no range.
  if (!within(lambda, 1e-9, 1e9) || !within(k, 1e-9, 1e9))
    option_error(cl, option, "\" is followed by integers outside the range");
  cl.p.gp_lambda = lambda;
  cl.p.gp_K = k;
  position += 2;
}

void read_patterns(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without motif");
  // Looks at the text as a whole, which also refuses an empty argument. The loop below repeats the
  // test per seed, because in "###,---" the first seed would hide the second.
  if (!std::strpbrk(text, "#@"))
    command_line_error(cl.p, " pattern \"", text, "\"  doesn't have any \"#\" or \"@\" symbol");

  // The patterns are split and checked on a copy, so that an error leaves the earlier
  // patterns in place for the usage text that follows it.
  parameter_record candidate = cl.p;
  // The copy still holds the earlier patterns; counting restarts so that the new ones overwrite
  // them from the first slot.
  candidate.gp_motif_count = 0;
  // Each turn cuts one seed off at the next comma: "##-#,#@#" gives a piece of 4 characters, then
  // one of 3, and ends because no comma follows the second.
  for (const char* piece = text;;) {
    const char* comma = std::strchr(piece, ',');
    std::size_t length = comma ? static_cast<std::size_t>(comma - piece) : std::strlen(piece);
    // A seed without a care position has one key for every window: every pair of windows
    // would be a hit.
    const std::string seed(piece, length);
    // Catches a leading, doubled or trailing comma: "##," leaves a piece of length 0 after the
    // comma.
    if (seed.empty()) command_line_error(cl.p, " pattern \"", text, "\" has an empty seed");
    if (seed.find_first_of("#@") == std::string::npos)
      command_line_error(cl.p, " pattern \"", seed.c_str(), "\"  doesn't have any \"#\" or \"@\" symbol");
    candidate.gp_motif[candidate.gp_motif_count++] = seed;
    if (!comma) break;
    // Tested only when another seed follows, so a full list of max_seed_patterns is accepted and
    // one more is refused before it could be stored past the last slot.
    if (candidate.gp_motif_count == max_seed_patterns)
      command_line_error(cl.p, " pattern \"", option, "\" has too many seeds");
    piece = comma + 1;
  }
  // The copy may carry more patterns than were typed now. After two earlier seeds and one new one,
  // the second slot would otherwise keep its old text.
  for (int i = candidate.gp_motif_count; i < max_seed_patterns; ++i) candidate.gp_motif[i].clear();
  // The weights tested and the spans copied below are those the candidate holds after this call,
  // so it has to stay ahead of them.
  normalise_patterns(candidate);

  for (int i = 0; i < candidate.gp_motif_count; ++i) {
    // A weight equal to the limit is accepted. Nothing has been copied to cl.p yet, so an error
    // here still prints the earlier patterns as the default.
    if (candidate.gp_motif_bitweight[i] <= max_seed_bitweight) continue;
    char tail[128];
    std::snprintf(tail, sizeof tail, "\" weighs %d bits: at most %d bits can be indexed",
                  candidate.gp_motif_bitweight[i], max_seed_bitweight);
    command_line_error(cl.p, " pattern \"", candidate.gp_motif[i].c_str(), tail);
  }
  // Only the pattern fields are carried over. All slots are copied, not just the used ones, so the
  // emptied ones clear their counterparts in cl.p.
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

// Only the exact name "-" counts; a file really called "-" can still be given as "./-".
bool is_standard_input(const std::string& name) { return name == "-"; }

// Standard input, a pipe or a process substitution can be read once: both files cannot be
// the same one.
void refuse_one_stream_twice(command_line& cl, const char* second) {
  const std::string& first = cl.p.gp_file[0];
  // Two dashes are refused even when standard input is redirected from a regular file, because the
  // reading goes on in the same open stream.
  if (is_standard_input(first) && is_standard_input(second))
    command_line_error(cl.p, "\"", second,
                       "\" names standard input for both files, which can be read only once: give one of them as a "
                       "file name");
  struct stat a, b;
  // fstat looks at what standard input is connected to, so "-" can be recognised as the same
  // stream as a path that leads to it.
  const int status_a = is_standard_input(first) ? ::fstat(STDIN_FILENO, &a) : ::stat(first.c_str(), &a);
  const int status_b = is_standard_input(second) ? ::fstat(STDIN_FILENO, &b) : ::stat(second, &b);
  // Device and inode together identify a file whatever path was typed. Regular files are exempt
  // since each opening starts from the beginning, so the same file may be given twice. A failed
  // stat skips the test here and leaves an unreadable name to the can_read check of the caller.
  if (status_a == 0 && status_b == 0 && !S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    // Held in a named string because c_str() must stay valid while the message is put together.
    const std::string both = "files \"" + first + "\" and \"";
    command_line_error(cl.p, both.c_str(), second,
                       "\" are one stream, which can be read only once: give one of them as a file name");
  }
}

void read_file_name(command_line& cl, const char* name) {
  // gp_file has a place for two names, so this test has to come before the store at the end of the
  // function.
  if (cl.v.gv_nb_files == 2) command_line_error(cl.p, "Too many files : \"", name, "\" is the third one ...");
  std::size_t length = std::strlen(name);
  if (length >= max_file_name_bytes) {
    // The length test above guarantees that there are at least this many bytes to copy.
    std::string shown(name, shown_name_bytes);
    shown += "...";
    command_line_error(cl.p, "file name \"", shown.c_str(), "\" is too long (16384 bytes or more)");
  }
  if (cl.v.gv_nb_files == 1) refuse_one_stream_twice(cl, name);
  // Opening a pipe here would take nothing from it, but opening standard input again is
  // not possible everywhere: "-" is checked when it is read.
  if (!is_standard_input(name) && !cl.files.can_read(name))
    command_line_error(cl.p, "Can't open file \"", name, "\"");
  // The count is the index of the next free slot: the first name goes to slot 0 and the second to
  // slot 1, whatever options stand between them.
  cl.p.gp_file[cl.v.gv_nb_files++].assign(name, length);
}

// ---- the option table ----

enum class option_kind { integer, real, flag, custom };

// One row of the option table. kind decides which members are used: integer takes int_field with
// min and max, real takes real_field with min and max, flag takes int_field alone, and custom
// takes read alone. Members a kind does not use are null or 0, so a row whose kind and pointer
// disagree would go through a null pointer. Bounds are doubles to serve both number kinds; int_max
// is exact in a double and survives the cast back to long.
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

// The largest bound that can be given for an int field: the readers compare as long and then cast
// to int.
constexpr long int_max = 2147483647;

// Arguments after -h are never looked at, so a mistake behind it is not reported, while one before
// it has already ended the reading.
void show_help(command_line&, int&) { throw early_stop{command_line_outcome::next::help}; }

void show_version(command_line&, int&) { throw early_stop{command_line_outcome::next::version}; }

// -d and --format choose the same thing: the later of them decides.
void read_display(command_line& cl, int& position) {
  read_integer_argument(cl, position, cl.p.gp_display, 0, 5);
  // Clearing both fields undoes an earlier --format: after "--format shard -d 2" the run writes
  // display 2 and no shard.
  cl.p.gp_format.clear();
  cl.p.gp_shard_output = 0;
}

void read_format(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  const char* name = option_value(cl, position, "\" found without argument");
  // The shard is no format of the table: it writes the records for a merge, not for a reader.
  cl.p.gp_shard_output = std::strcmp(name, "shard") == 0;
  if (cl.p.gp_shard_output) {
    // gp_display is left alone, as a shard has no display number.
    cl.p.gp_format = name;
    position += 2;
    return;
  }
  const output_format* format = format_named(name);
  if (!format) {
    // A named string, so that the pointer passed on stays valid during the call.
    const std::string tail = "\" is not followed by one of " + format_names();
    option_error(cl, option, tail.c_str());
  }
  cl.p.gp_format = format->name;
  // A negative code marks a format without a -d number; gp_display then keeps its value and
  // gp_format alone names the choice.
  if (format->display_code >= 0) cl.p.gp_display = format->display_code;
  position += 2;
}

// "A-B", two record numbers of the first file, 1 <= A <= B, nothing else around them. Whether
// B exists is known only once the file is read.
void read_chunks(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  long first = 0, last = 0;
  const char* end = nullptr;
  // strtol would skip blanks and take a sign, so a digit is demanded before each number: "3-7" is
  // read as 3 and 7, while " 3-7", "-3-7" and "3-+7" are refused. end[1] is looked at only once
  // *end is known to be '-', which keeps the test inside the text.
  const bool read = *text >= '0' && *text <= '9' && parse_long(text, first, end) && *end == '-' &&
                    end[1] >= '0' && end[1] <= '9' && parse_long(end + 1, last, end) && *end == '\0';
  if (!read) option_error(cl, option, "\" is not followed by a range <int>-<int> of first-file records");
  // Checking last against int_max is enough for both casts below, because first is not above last.
  if (first < 1 || last < first || last > int_max)
    option_error(cl, option, "\" is followed by a range that is not 1 <= first <= last");
  cl.p.gp_chunks_first = static_cast<int>(first);
  cl.p.gp_chunks_last = static_cast<int>(last);
  position += 2;
}

void read_merge(command_line& cl, int& position) {
  const char* name = option_value(cl, position, "\" found without filename");
  if (*name == '\0') option_error(cl, cl.argv[position], "\" found without filename");
  // Unlike the other file options, repeats add up: each --merge appends one shard, in the order
  // typed.
  cl.p.gp_merge_files.emplace_back(name);
  position += 2;
}

// The rules between the options of a run over part of the first file and of the merge of
// such runs. -O raises a worker's score threshold once enough candidates were counted over
// the chunks searched so far, so a run over part of the file cannot know the threshold of the
// whole run: the limit belongs to the merge, which checks the counts of every part.
void check_part_options(const command_line& cl, bool max_output_given) {
  const parameter_record& p = cl.p;
  // read_chunks accepts no first record below 1, so a positive value means that --chunks was
  // given.
  const bool chunks = p.gp_chunks_first > 0;
  // -S 0 selects the whole first file and therefore counts as no selection in these tests.
  if (chunks && p.gp_select_chunk != 0)
    command_line_error(p, "\"--chunks\" and \"-S", "\" cannot be used together",
                       ": -S searches one record with its own statistics, --chunks a range with the whole file's");
  if (chunks && max_output_given)
    command_line_error(p, "\"--chunks\" and \"-O", "\" cannot be used together",
                       ": give -O to the --merge of the parts");
  if (p.gp_shard_output && p.gp_select_chunk != 0)
    command_line_error(p, "\"--format shard\" and \"-S", "\" cannot be used together",
                       ": a shard holds records searched with the whole file's statistics, give --chunks n-n");
  if (p.gp_shard_output && (!p.gp_dotplot_file.empty() || !p.gp_summary_file.empty()))
    command_line_error(p, "\"--format shard\" and \"--dotplot/--summary", "\" cannot be used together",
                       ": give them to the --merge of the parts");
  // The remaining rule concerns merges only. -O is not part of it, as a merge is where that limit
  // is applied.
  if (p.gp_merge_files.empty()) return;
  if (chunks || p.gp_select_chunk != 0 || p.gp_shard_output)
    command_line_error(p, "\"--merge", "\" cannot be used with --chunks, -S or --format shard",
                       ": it merges the parts of a run over every record");
}

void read_names(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  // Stored as a string so that == below compares the characters; on two char pointers it would
  // compare addresses.
  const std::string value = option_value(cl, position, "\" found without argument");
  if (value == "first-word")
    cl.p.gp_names = 1;
  else if (value == "full")
    cl.p.gp_names = 2;
  else
    option_error(cl, option, "\" is not followed by first-word or full");
  position += 2;
}

void read_windows(command_line& cl, int& position) {
  const char* option = cl.argv[position];
  int window_min = 0, window_max = 0;
  // Read into locals so that a pair in the wrong order is refused while the record, which the
  // usage text prints, still holds the earlier window.
  read_integer_pair_argument(cl, position, window_min, 0, int_max, window_max, 0, int_max);
  // Equal bounds are accepted.
  if (window_min > window_max) option_error(cl, option, "\" is followed by a minimum above the maximum");
  cl.p.gp_window_min = window_min;
  cl.p.gp_window_max = window_max;
}

// read_arguments acts on a row by its kind, so a new option with a plain range needs just a row
// here and its usage text. Options without a short form repeat the long one, since find_option
// compares both and neither may be null. An option that should stay out of the dot plot's title
// must also be added to the list in remember_given_option.
const option_entry options[] = {
    {"-h", "--help", option_kind::custom, nullptr, nullptr, 0, 0, show_help},
    {"-d", "--display", option_kind::custom, nullptr, nullptr, 0, 0, read_display},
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
    {"--format", "--format", option_kind::custom, nullptr, nullptr, 0, 0, read_format},
    {"--names", "--names", option_kind::custom, nullptr, nullptr, 0, 0, read_names},
    // Long forms only.
    {"--dotplot", "--dotplot", option_kind::custom, nullptr, nullptr, 0, 0, read_dotplot},
    {"--summary", "--summary", option_kind::custom, nullptr, nullptr, 0, 0, read_summary},
    {"--quiet", "--quiet", option_kind::flag, &parameter_record::gp_quiet, nullptr, 0, 0, nullptr},
    {"--progress", "--progress", option_kind::flag, &parameter_record::gp_progress, nullptr, 0, 0, nullptr},
    {"--chunks", "--chunks", option_kind::custom, nullptr, nullptr, 0, 0, read_chunks},
    {"--merge", "--merge", option_kind::custom, nullptr, nullptr, 0, 0, read_merge},
    {"--threads", "--threads", option_kind::integer, &parameter_record::gp_threads, nullptr, 1, 1024, nullptr},
};

// The options that change what is searched or shown, as typed, for the dot plot's title: not
// the names of the files written nor the display of progress.
void remember_given_option(command_line& cl, const option_entry& o, int begin, int end) {
  // Long forms are compared because they identify the row whichever spelling was typed: "-o" is
  // left out through "--output".
  static const char* const left_out[] = {"--output", "--dotplot", "--summary", "--quiet", "--progress", "--merge"};
  for (const char* name : left_out)
    if (std::strcmp(o.long_form, name) == 0) return;
  // begin and end are position before and after the reader ran, so exactly the words it consumed
  // are added: "-s 42" adds both, "-l" one.
  for (int i = begin; i < end; ++i) {
    if (!cl.p.gp_given_options.empty()) cl.p.gp_given_options += ' ';
    cl.p.gp_given_options += cl.argv[i];
  }
}

// Compares whole words, so a value has to be a separate argument: neither "-d2" nor "--display=2"
// matches a row. Returns null when nothing matches.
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
  // The number must fill the whole argument: "12x" and an empty argument are both refused here, as
  // is a value too large for a long.
  if (!parse_long(text, value, end) || *end != '\0')
    option_error(cl, option, "\" is not followed by an integer or by an integer outside the range");
  if (value < min || value > max) option_error(cl, option, "\" is followed by an integer outside the range");
  // Written only after all checks, so an error leaves the earlier value. The cast keeps the value
  // as long as callers pass bounds that fit an int.
  destination = static_cast<int>(value);
  position += 2;
}

void read_real_argument(command_line& cl, int& position, double& destination, double min,
                        double max) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  double value = 0;
  const char* end = nullptr;
  // errno still belongs to the strtod call inside parse_double, so nothing may be called between
  // the two. Overflow and underflow are both refused: "1e999" ends here and not at the range test.
  if (!parse_double(text, value, end) || *end != '\0' || errno == ERANGE)
    option_error(cl, option, "\" is not followed by a double");
  // "nan" and "inf" are valid input for strtod; NaN fails any range and infinity fails any finite
  // maximum.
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
    // The start is remembered because the next call overwrites stop. Comparing the two afterwards
    // is what detects a missing second number, as in "5,".
    const char* second_text = stop + 1;
    b = std::strtol(second_text, &stop, 10);
    read_both = stop != second_text && *stop == '\0';
  }
  if (!read_both) option_error(cl, option, "\" is not followed by an <int>,<int>");
  if (a < first_min || a > first_max || b < second_min || b > second_max)
    option_error(cl, option, "\" is followed by integers  outside the range");
  // Both fields are stored after both values have passed, so a bad second value does not leave a
  // new first one behind.
  first = static_cast<int>(a);
  second = static_cast<int>(b);
  position += 2;
}

int read_integer_list_argument(command_line& cl, int& position, int values[16], long min,
                               long max) {
  const char* option = cl.argv[position];
  const char* text = option_value(cl, position, "\" found without argument");
  int count = 0;
  // Each turn reads one number and the separator after it. The result is a count from 1 to 16: an
  // empty argument or a trailing comma leads to an item without digits, which is refused.
  for (const char* item = text;;) {
    long value = 0;
    const char* end = nullptr;
    if (!parse_long(item, value, end)) option_error(cl, option, "\" is not followed by a list of integers");
    if (value < min || value > max) option_error(cl, option, "\" is followed by an integer outside the range");
    if (*end != ',' && *end != '\0') option_error(cl, option, "\" is not followed by a list of integers");
    values[count++] = static_cast<int>(value);
    // The end is tested before the count, so 16 values pass. A comma after the 16th is refused at
    // the next line, before a 17th could be written past the array.
    if (*end == '\0') break;
    if (count == 16) command_line_error(cl.p, " -\"", option, "\" has too many arguments");
    item = end + 1;
  }
  position += 2;
  return count;
}

// ---- the error printer and the usage text ----

std::string command_line_error_text(const parameter_record& p, const char* a, const char* b, const char* c) {
  // The three pieces are joined without blanks or quotes, so callers supply these within the
  // pieces. The usage text follows the message and shows the values of p at the moment of the
  // error.
  std::string text = "** ERROR:\n  ";
  text += a;
  text += b;
  text += c;
  text += '\n';
  text += usage_text(p);
  return text;
}

void command_line_error(const parameter_record& p, const char* a, const char* b, const char* c) {
  // Does not come back: readers go on after a failed check as if it had passed, and option_error
  // promises its callers the same.
  fail(command_line_error_text(p, a, b, c));
}

// Builds the help screen from p, so the figures shown as defaults are the values p holds when it
// is called, including those set by options already read. Parts with figures go through
// append_format, fixed parts are appended as they are.
std::string usage_text(const parameter_record& p) {
  std::string u;
  // Spares repeated growth while the pieces are added; a longer text still fits, as the string
  // grows when needed.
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
  // Appended as plain text, where a single % prints as itself; in the append_format calls below it
  // has to be doubled.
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
  // Taken before the loop because its counter is also called p and hides the parameter there.
  const int(*costs)[4] = p.gp_cost_presets;
  const int(*gaps)[2] = p.gp_gap_presets;
  // Two presets share a line: the turns print 0 with 1 and 2 with 3. Preset 4 has no partner and
  // is printed after the loop, so that the loop never reads a sixth row.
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
    // The last seed is followed by the quote that closes the one opened above, the others by a
    // comma, so the list can be typed back as a -p argument.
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
  u += "      --format <str> output format by name, in place of -d :\n"
       "                  positions, full, tabular, light, bed, psl : -d 0 to 5\n"
       "                  paf    : PAF (minimap2's pairwise format) with a cg:Z: CIGAR\n"
       "                  sam    : SAM, the second file as the reference\n"
       "                  maf    : MAF blocks, the second file's row first\n"
       "                  blast6 : the 12 columns of blastn -outfmt 6\n"
       "                  bed6   : BED6 on the first file, the partner span as name\n";
  u += "      --names <str> sequence names : first-word (of the header line) or full\n"
       "                  (the whole line, blanks as '_'); default : full for the -d\n"
       "                  formats, first-word for paf, sam, maf, blast6 and bed6\n";
  u += "      a file named - is the standard input; gzip-compressed files are read too\n";
  u += "      --dotplot <str> draw the reported alignments as a Dot plot (SVG file)\n"
       "      --summary <str> write a Summary of the matches per pair of sequences\n"
       "                      (tab-separated file)\n"
       "      --quiet    no progress dots and no reports on standard error\n"
       "      --progress show a labelled progress line instead of the progress dots\n";
  u += "      --chunks <int>-<int> search only the first file's records A to B (1-based);\n"
       "                      thresholds, E-values and names stay those of the whole file\n"
       "      --format shard  write the records of --chunks losslessly, for --merge\n"
       "      --merge <str>   merge a shard file (give one --merge per shard) into the\n"
       "                      output of one run over every record\n";
  u += "      --threads <int> number of threads searching at once, 1 to 1024\n"
       "                      (default : the cores this process may use)\n";
  return u;
}

// ---- the whole command line ----

namespace {

bool can_open_for_reading(const std::string& name) {
  std::FILE* stream = std::fopen(name.c_str(), "r");
  if (!stream) return false;
  // Nothing is read; the stream is closed again at once because the question is just whether the
  // name opens.
  std::fclose(stream);
  return true;
}

// The folder a new file of this name would go into must exist and take new entries; an
// existing file must be writable and not a folder.
bool can_create_without_touching(const std::string& name) {
  if (name.empty()) return false;
  struct stat status;
  // An existing name is judged on its own; the folder test below is for new files. Asking through
  // access leaves the content as it is, where opening for writing would empty it.
  if (::stat(name.c_str(), &status) == 0) return !S_ISDIR(status.st_mode) && ::access(name.c_str(), W_OK) == 0;
  // errno comes from the stat call above. Only a name that does not exist goes on to the folder
  // test; other failures, such as a path component that is not a folder, mean that it cannot be
  // created.
  if (errno != ENOENT) return false;
  const std::size_t slash = name.find_last_of('/');
  // "out/a.txt" gives "out", "a.txt" gives "." for the current folder, and "/a.txt" gives "/",
  // where cutting at the slash would leave an empty name.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  // Making a new entry needs both write and search permission on the folder. A folder that does
  // not exist fails here too.
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

void read_arguments(command_line& cl) {
  parameter_record& p = cl.p;
  p.gp_command_line.clear();
  // Starts at 0, so the record begins with the program name; "vesk a.fas --merge p1 --merge p2 -d
  // 2" is recorded as "vesk a.fas -d 2".
  for (int i = 0; i < cl.argc; ++i) {
    // A merge records the command of the one run it stands for: its own without the shards.
    if (std::strcmp(cl.argv[i], "--merge") == 0 && i + 1 < cl.argc) {
      // Skips the shard's name; the loop's own step then moves past it. A --merge in last place
      // has no name, is not skipped, and is refused when the options are read.
      ++i;
      continue;
    }
    if (i > 0) p.gp_command_line += ' ';
    p.gp_command_line += cl.argv[i];
  }
  // The outputs that record it keep it on one line of tab-separated fields.
  for (char& c : p.gp_command_line)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  int position = 1;
  // The record cannot answer this, since gp_max_output holds a number whether -O was typed or not.
  bool max_output_given = false;
  while (position < cl.argc) {
    const char* argument = cl.argv[position];
    // A lone "-" is standard input.
    if (argument[0] != '-' || argument[1] == '\0') {
      read_file_name(cl, argument);
      ++position;
      continue;
    }
    const option_entry* o = find_option(argument);
    if (!o) option_error(cl, argument, "\" is not a valid argument");
    // The reader moves position, so the start of the option is kept for remember_given_option.
    const int begin = position;
    // Each branch must move position past what it used, or the loop would meet the same option
    // again without end. An option typed twice simply runs twice, so for a plain field the later
    // value stays.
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
    // Comes after the reader, so that position marks the end of the option and one that failed is
    // not recorded.
    remember_given_option(cl, *o, begin, position);
    // Rows without an int field hold a null member pointer there, which equals no real field.
    if (o->int_field == &parameter_record::gp_max_output) max_output_given = true;
  }
  // Can be tested only now, as file names may stand before, between or after the options.
  if (cl.v.gv_nb_files == 0) command_line_error(p, "No file found", " ... ", "give at least one file ...");
  check_part_options(cl, max_output_given);
}

}  // namespace

// The checks used against the real file system, in the order reading, creating. They are passed to
// parse_command_line as an argument, so a caller can supply others and read a command line without
// touching files.
const file_checks system_file_checks{can_open_for_reading, can_create_without_touching};

// The entry point. p must arrive holding the defaults, as options overwrite only their own fields
// and the usage text prints the rest. p and v are changed while the arguments are read and are not
// restored on an early stop or a refusal, so they describe a run only when the arguments were read
// to the end.
command_line_outcome parse_command_line(int argc, const char* const* argv, parameter_record& p, run_state_record& v,
                                        const file_checks& files) {
  command_line cl{argc, argv, p, v, files};
  try {
    read_arguments(cl);
  } catch (const early_stop& stop) {
    // Built here and not where -h is met, from p as the options before -h left it.
    if (stop.action == command_line_outcome::next::help) return {stop.action, usage_text(p)};
    return {stop.action, std::string("version ") + vesk_version + "\n"};
  } catch (run_failure& failure) {
    // Caught by non-const reference so that the message, which carries the whole usage text, can
    // be moved out instead of copied.
    return {command_line_outcome::next::refuse, std::move(failure.message)};
  }
  // Reached only when read_arguments returned normally; the default outcome carries no text set
  // here.
  return {};
}

}  // namespace vesk

/*
 * Checks that the FASTA reader gives the expected codes, record tables, letter counts, warnings
 * and errors by several routes from bytes to reader. Tables of cases hold the expected results,
 * with a placeholder where the file name belongs; read_by runs the reader on the bytes of a case
 * by one route and collects the data, the captured standard error and the thrown message, and the
 * test then puts in the name that route used and compares. Random texts take their expected result
 * from read_plainly instead of a table. The other tests call the reader's entry points directly.
 */
#include "input/fasta_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <random>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "input/fasta_plain_reading.h"
#include "support/failure.h"
#include "core/nucleotide.h"
#include "input/byte_source.h"
#include "input/fasta_test_support.h"
#include "support/gzip.h"

namespace vesk {
namespace {

using vesk_test::read_plainly;
using vesk_test::reference_read;
using vesk_test::replace_all;
using vesk_test::stderr_of_failure;
using vesk_test::temp_file;

// Expected texts are written before the path of a temporary file or pipe is known, so they carry
// this mark and each test replaces it with the name the reader was given.
constexpr std::string_view file_placeholder = "@FILE@";

// Codes of a letter string through the alphabet itself, not through the reader's table.
std::vector<std::uint8_t> codes_of(std::string_view letters) {
  const std::string_view alphabet = gv_alphabet;
  std::vector<std::uint8_t> codes;
  // The code of a letter is its position in the alphabet. A letter that is not in it gives npos,
  // which the cast turns into 255, so a typing error in an expected string shows up as a mismatch
  // and not as some other letter.
  for (char c : letters) codes.push_back(static_cast<std::uint8_t>(alphabet.find(c)));
  return codes;
}

// Copies the code array into a plain vector, the type that codes_of and the reference reading
// give, so that EXPECT_EQ can compare them and print both on a mismatch.
std::vector<std::uint8_t> codes_in(const fasta_data& d) { return {d.codes.begin(), d.codes.end()}; }

// Serves only the triplets written in the tables. They must be in upper case: a lower-case letter
// falls into the default branch and counts as T.
int two_bits(char c) {
  switch (c) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    default: return 3;  // T and U
  }
}

// Turns a list of triplets into the 64 counters the reader fills. The first letter weighs 16, the
// second 4 and the third 1: ACG is 0 + 4 + 2 = 6 and TGG is 48 + 8 + 2 = 58. The order of the list
// does not matter, but a triplet seen twice must be listed twice.
std::array<int, 64> trinuc_of(const std::vector<std::string>& triplets) {
  std::array<int, 64> t{};
  for (const std::string& w : triplets) ++t[16 * two_bits(w[0]) + 4 * two_bits(w[1]) + two_bits(w[2])];
  return t;
}

// The ways the same bytes reach the reader. Each must give the same result: the two-pass
// reading of a regular file, the one-pass reading of anything that cannot be read twice, and
// the gzip layer under it, whose blocks and member boundaries fall anywhere.
enum class way { file, memory_two_passes, memory_one_pass, pipe, gzip_file_two_members, bgzf_tiny_members };

// Pairs a way with the text that SCOPED_TRACE prints, so that a failure inside the loop over the
// ways tells which one went wrong.
struct way_info {
  way w;
  const char* name;
};

// The read cases and the error cases loop over this whole table, while other tests pick a few ways
// by hand. A new way needs an entry here and a branch in the switch of read_by; without the branch
// nothing would be read and the result would stay empty.
constexpr way_info all_ways[] = {{way::file, "regular file, two passes"},
                                 {way::memory_two_passes, "memory read as a file"},
                                 {way::memory_one_pass, "memory read as a pipe"},
                                 {way::pipe, "named pipe"},
                                 {way::gzip_file_two_members, "gzip file of two members"},
                                 {way::bgzf_tiny_members, "BGZF of 5-byte members, in memory"}};

const std::string memory_name = "in_memory.fa";

// Two gzip members, the text cut in the middle (a header or a line may be cut).
std::string two_members(std::string_view text) {
  // With an odd size the second member gets the extra byte. The 8 bytes of ">a\nACGT\n" are cut
  // into ">a\nA" and "CGT\n", so the triplets ACG and CGT span two members. An empty text gives
  // two empty members.
  const std::size_t half = text.size() / 2;
  return vesk_test::gzip_member(text.substr(0, half)) + vesk_test::gzip_member(text.substr(half));
}

// The span only points into the string, so the string must outlive the call that reads it. A
// temporary passed directly in the argument of the reading call lasts long enough, because it
// lives to the end of the full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A named pipe fed by a thread of its own; the reader sees a stream that cannot be rewound.
class fed_pipe {
 public:
  explicit fed_pipe(std::string content) : content_(std::move(content)) {
    // The process id keeps test processes that run at the same time apart, and the serial number
    // keeps the pipes of one process apart.
    static std::atomic<int> serial{0};
    path_ = ::testing::TempDir() + "vesk_input_fifo_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
    ::unlink(path_.c_str());
    if (::mkfifo(path_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << path_;
    // Opening a named pipe for writing blocks until someone opens it for reading, so in the
    // reader's own thread this would never return. The thread starts last in the constructor
    // because it uses content_ and path_ through this.
    writer_ = std::thread([this] {
      std::FILE* out = std::fopen(path_.c_str(), "w");
      if (!out) return;
      std::fwrite(content_.data(), 1, content_.size(), out);
      // Closing the only writing end is what gives the reader its end of file.
      std::fclose(out);
    });
  }
  ~fed_pipe() {
    // The thread reads content_ and path_, so it has to end before they are destroyed, and a
    // std::thread that is still joinable when destroyed terminates the process. The join returns
    // only once the pipe has been opened for reading, since the writer waits for that in fopen.
    writer_.join();
    ::unlink(path_.c_str());
  }
  // The running thread holds the address of this object, so the object must stay where it is.
  // Deleting the copy operations also keeps the compiler from declaring move operations.
  fed_pipe(const fed_pipe&) = delete;
  fed_pipe& operator=(const fed_pipe&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string content_;
  std::string path_;
  std::thread writer_;
};

// Everything one reading leaves behind. The counters start at zero because the reader adds to
// them, and name is kept because it differs from way to way and appears in messages and in default
// record names.
struct read_result {
  fasta_data data;
  std::array<int, 4> counts{};
  std::array<int, 64> trinuc{};
  std::string err;    // standard error
  std::string error;  // the message of the input_error thrown, if any
  std::string name;   // the file name the reader was given
};

// Reads `content` the given way, with the file errors thrown rather than ending the process.
read_result read_by(way w, const std::string& content) {
  read_result r;
  auto read_file = [&](const std::string& path) {
    r.name = path;
    read_fasta_file(path, r.data, r.counts.data(), r.trinuc.data());
  };
  // The parameter how chooses between the two-pass and the one-pass reading of the same bytes in
  // memory.
  auto read_memory = [&](const std::string& bytes, memory_reading how) {
    r.name = memory_name;
    read_fasta_memory(bytes_of(bytes), memory_name, r.data, r.counts.data(), r.trinuc.data(), how);
  };
  ::testing::internal::CaptureStderr();
  // Standard error is being captured from here on, and googletest allows one capture at a time.
  // The input_error is caught below so that the capture is ended in that case too; calls of
  // read_by must not overlap.
  try {
    switch (w) {
      case way::file: {
        // The temporary file is declared inside the case block so that it exists until the reading
        // is over.
        temp_file file(content);
        read_file(file.path());
        break;
      }
      case way::memory_two_passes:
        read_memory(content, memory_reading::as_file);
        break;
      case way::memory_one_pass:
        read_memory(content, memory_reading::as_pipe);
        break;
      case way::pipe: {
        fed_pipe pipe(content);
        read_file(pipe.path());
        break;
      }
      case way::gzip_file_two_members: {
        temp_file file(two_members(content));
        read_file(file.path());
        break;
      }
      case way::bgzf_tiny_members:
        // Members of 5 bytes put boundaries inside names, lines and triplets even in the short
        // texts of the tables: ">a\nACG\n" is cut after "AC".
        read_memory(vesk_test::bgzf_file(content, 5), memory_reading::as_file);
        break;
    }
  } catch (const input_error& e) {
    // The thrown message is kept apart from the captured text, so a test can tell an error that
    // was raised from one that was merely printed.
    r.error = e.what();
  }
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

// The chunk tables tile the code array in file order.
void expect_tiling(const fasta_data& d) {
  // The lengths are compared first because the loop below indexes all the tables by the size of
  // one. A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(d.chunk_names.size(), d.chunk_sizes.size());
  ASSERT_EQ(d.chunk_ids.size(), d.chunk_sizes.size());
  ASSERT_EQ(d.chunk_starts.size(), d.chunk_sizes.size());
  // Holds where the next chunk has to start. For sizes 2 and 3 the starts must be 0 and 2, and the
  // final value 5 must equal the number of codes, so neither gaps nor overlaps nor codes without a
  // chunk can pass.
  long long next = 0;
  for (std::size_t k = 0; k < d.chunk_sizes.size(); ++k) {
    // A header without letters must leave no entry at all, so a size of zero is an error here.
    EXPECT_GT(d.chunk_sizes[k], 0) << "chunk " << k;
    EXPECT_EQ(d.chunk_starts[k], next) << "chunk " << k;
    next += d.chunk_sizes[k];
  }
  EXPECT_EQ(next, static_cast<long long>(d.codes.size()));
}

struct read_case {
  const char* name;
  std::string content;
  std::string letters;             // the expected code array, as letters
  std::vector<std::string> names;  // @FILE@ stands for the file name
  std::vector<int> sizes;
  std::array<int, 4> counts;
  std::vector<std::string> triplets;
  std::string warnings;  // @FILE@ stands for the file name
  // Most cases leave this out and the test then uses the names. It has to be given as soon as a
  // name holds a blank or a tab, since the name keeps them as underscores while the first word
  // ends there: "seq 1" has the name "seq_1" and the id "seq".
  std::vector<std::string> ids = {};  // the first words; empty: the same as the names
};

// googletest finds this by its name and prints the parameter with it; without it a failure would
// show the raw bytes of the structure.
void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

// The hexadecimal text is passed in by hand and not computed, so that the padding is checked too:
// the byte 1 is expected as " 1" with a leading blank, not as "01".
std::string warning_text(char c, const char* hex, int line, int column) {
  return std::string("* Warning : file \"@FILE@\" : invalid character '") + c + "' (\"0x" + hex + "\") on line " +
         std::to_string(line) + ", column " + std::to_string(column) +
         " (ignored and not reported anymore on this file)\n";
}

std::string letters_before_warning(int count) {
  return "* Warning : \"" + std::to_string(count) +
         " letters stand before the first header line of @FILE@: they belong to no record but count in the "
         "composition\" \n";
}

// Has to stay above the tables that use it. Objects of one source file are initialized in the
// order of their definitions, and a table built earlier would read a string that does not exist
// yet.
const std::string bom = "\xEF\xBB\xBF";

const read_case read_cases[] = {
    {"no_header_is_one_chunk_named_after_the_file", "ACGT\ngg\n", "ACGTgg", {"@FILE@"}, {6}, {1, 1, 3, 1},
     {"ACG", "CGT", "GTG", "TGG"}, ""},
    {"blank_and_N_inside_a_line", ">s\nACGTN acgtn\n", "ACGTNacgtn", {"s"}, {10}, {2, 2, 2, 2},
     {"ACG", "CGT", "GTA", "TAC", "ACG", "CGT"}, ""},
    {"blanks_and_tabs_of_the_name_become_underscores", ">seq 1\tx\nAC\n", "AC", {"seq_1_x"}, {2},
     {1, 1, 0, 0}, {}, "", {"seq"}},
    {"header_characters_inside_a_name", ">a>b#c:d\nA\n", "A", {"a>b#c:d"}, {1}, {1, 0, 0, 0}, {}, ""},
    {"three_header_characters", "#a\nAC\n:b c\nGT\n>d\nT\n", "ACGTT", {"a", "b_c", "d"}, {2, 2, 1},
     {1, 1, 1, 2}, {}, "", {"a", "b", "d"}},
    {"header_after_header_keeps_the_second_name", ">a\n>b\nACG\n", "ACG", {"b"}, {3}, {1, 1, 1, 0}, {"ACG"},
     ""},
    {"empty_chunk_between_two_chunks_leaves_no_entry", ">a\nAC\n>b\n>c\nGT\n", "ACGT", {"a", "c"}, {2, 2},
     {1, 1, 1, 1}, {}, ""},
    {"empty_last_chunk", ">a\nACG\n>b\n", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"}, ""},
    {"header_at_the_end_of_the_file", ">a\nACG\n>b", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"}, ""},
    {"letters_before_the_first_header_are_dropped_but_counted_with_a_warning", "TTTT\n>a\nAC\n", "AC", {"a"},
     {2}, {1, 1, 0, 4}, {"TTT", "TTT"}, letters_before_warning(4)},
    {"letters_before_every_header_warn_once", "TT\nT\n>a\nAC\n>b\nG\n", "ACG", {"a", "b"}, {2, 1},
     {1, 1, 1, 3}, {"TTT"}, letters_before_warning(3)},
    {"letters_only_before_the_headers_make_one_chunk_without_a_warning", "ACG\n>a\n>b\n", "ACG", {"@FILE@"},
     {3}, {1, 1, 1, 0}, {"ACG"}, ""},
    {"ambiguous_letters_are_stored_but_not_counted", ">a\nARYGUn\n", "ARYGUn", {"a"}, {6}, {1, 0, 1, 1},
     {"AGT"}, ""},
    {"triplets_restart_at_each_header", ">a\nAC\n>b\nGTA\n", "ACGTA", {"a", "b"}, {2, 3}, {2, 1, 1, 1},
     {"GTA"}, ""},
    {"cr_lf_line_ends", ">a b\r\nAC\r\nGT\r\n", "ACGT", {"a_b"}, {4}, {1, 1, 1, 1}, {"ACG", "CGT"}, "", {"a"}},
    {"name_keeps_its_first_1024_characters", ">" + std::string(1030, 'x') + "\nA\n", "A",
     {std::string(1024, 'x')}, {1}, {1, 0, 0, 0}, {}, ""},
    {"invalid_characters_warn_once_per_value", ">a\nA1C1\n*G.\n", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"},
     warning_text('1', "31", 2, 2) + warning_text('*', "2A", 3, 1) + warning_text('.', "2E", 3, 3)},
    {"cr_and_lf_each_count_as_a_line", ">a\r\nAC\r\nA1\r\n", "ACA", {"a"}, {3}, {2, 1, 0, 0}, {"ACA"},
     warning_text('1', "31", 5, 2)},
    {"control_and_high_bytes", ">a\nA\x01" "C\xE9G\n", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"},
     warning_text('\x01', " 1", 2, 2) + warning_text('\xE9', "E9", 2, 4)},
    {"invalid_bytes_of_a_header_line_are_not_reported", ">a 1*\nAC\n", "AC", {"a_1*"}, {2}, {1, 1, 0, 0},
     {}, "", {"a"}},
    // A header line that is only '>' would leave the first column of BED and PSL lines empty.
    {"empty_header_line_names_the_record_by_its_number", ">a\nAC\n>\nGT\n>\n>\nT\n", "ACGTT",
     {"a", "unnamed_2", "unnamed_3"}, {2, 2, 1}, {1, 1, 1, 2}, {}, ""},
    {"first_word_after_leading_blanks_or_none", ">  lead word\nA\n> \t\nC\n", "AC", {"__lead_word", "__"}, {1, 1},
     {1, 1, 0, 0}, {}, "", {"lead", "unnamed_2"}},
    {"first_word_within_the_kept_characters", ">" + std::string(1030, 'y') + " z\nA\n", "A",
     {std::string(1024, 'y')}, {1}, {1, 0, 0, 0}, {}, ""},
    // A UTF-8 byte-order mark is not a character of the file: the header stays in column 1.
    {"byte_order_mark_is_skipped", bom + ">a\nAC\n", "AC", {"a"}, {2}, {1, 1, 0, 0}, {}, ""},
    {"byte_order_mark_before_letters", bom + "AC1\n", "AC", {"@FILE@"}, {2}, {1, 1, 0, 0}, {},
     warning_text('1', "31", 1, 3)},
    {"byte_order_mark_elsewhere_is_invalid", ">a\n" + bom + "A\n", "A", {"a"}, {1}, {1, 0, 0, 0}, {},
     warning_text('\xEF', "EF", 2, 1) + warning_text('\xBB', "BB", 2, 2) + warning_text('\xBF', "BF", 2, 3)},
};

class read_cases_test : public ::testing::TestWithParam<read_case> {};

TEST_P(read_cases_test, codes_chunks_counts_and_warnings_whichever_way_the_bytes_come) {
  const read_case& c = GetParam();
  // The expected values are the same for every way; only the file name has to be put in anew each
  // time.
  for (const way_info& w : all_ways) {
    SCOPED_TRACE(w.name);
    const read_result r = read_by(w.w, c.content);
    // Stops the case here when the reading failed, since comparing partly filled data would only
    // add noise to the real cause.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(codes_in(r.data), codes_of(c.letters));
    std::vector<std::string> names, ids;
    for (const std::string& n : c.names) names.push_back(replace_all(n, file_placeholder, r.name));
    // An empty list of ids means the names. For a record named after the file this holds only
    // while the path has no blank, because the id turns a blank into an underscore and the name
    // keeps it.
    for (const std::string& n : c.ids.empty() ? c.names : c.ids) ids.push_back(replace_all(n, file_placeholder, r.name));
    EXPECT_EQ(r.data.chunk_names, names);
    EXPECT_EQ(r.data.chunk_ids, ids);
    EXPECT_EQ(r.data.chunk_sizes, c.sizes);
    expect_tiling(r.data);
    EXPECT_EQ(r.counts, c.counts);
    EXPECT_EQ(r.trinuc, trinuc_of(c.triplets));
    // The whole of standard error is compared, so an extra warning fails as well. For the two-pass
    // ways this also demands that a warning comes out once and not once per pass.
    EXPECT_EQ(r.err, replace_all(c.warnings, file_placeholder, r.name));
  }
}

// The case name becomes part of the test name. googletest accepts only letters, digits and
// underscores there and wants each name once, which binds the first field of every case.
INSTANTIATE_TEST_SUITE_P(fasta, read_cases_test, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(fasta_reader, counts_are_added_to_the_callers_arrays) {
  temp_file file(">a\nACGT\n");
  fasta_data d;
  std::array<int, 4> counts{};
  std::array<int, 64> trinuc{};
  CreateData(file.path(), d, counts.data(), trinuc.data());
  // The second reading replaces the data but adds to the counters: each letter of ACGT goes from 1
  // to 2, while the code array still holds 4 codes and not 8.
  CreateData(file.path(), d, counts.data(), trinuc.data());
  EXPECT_EQ(counts, (std::array<int, 4>{2, 2, 2, 2}));
  EXPECT_EQ(trinuc, trinuc_of({"ACG", "CGT", "ACG", "CGT"}));
  EXPECT_EQ(codes_in(d), codes_of("ACGT"));
}

TEST(fasta_reader, a_headerless_name_keeps_its_blanks_in_full_and_loses_them_in_the_first_word) {
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  read_fasta_memory(bytes_of("ACGT\n"), "my genome.fa", d, counts, trinuc);
  EXPECT_EQ(d.chunk_names, std::vector<std::string>{"my genome.fa"});
  // The blank does not end the id here as it would in a header line. It becomes an underscore, so
  // the id still stands for the whole file name and holds no blank.
  EXPECT_EQ(d.chunk_ids, std::vector<std::string>{"my_genome.fa"});
}

// The message holds the warnings that come before the error as well, in the order in which they
// are written.
struct error_case {
  const char* name;
  std::string content;
  std::string message;  // @FILE@ stands for the file name
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

const error_case error_cases[] = {
    {"header_character_in_column_2", " >a\nAC\n",
     "* Error : file \"@FILE@\" : invalid header char '>' on line 1, column 2\n"},
    {"header_character_after_letters", ">a\nAC#\n",
     "* Error : file \"@FILE@\" : invalid header char '#' on line 2, column 3\n"},
    {"header_character_after_a_tab", ">a\n\t:\n",
     "* Error : file \"@FILE@\" : invalid header char ':' on line 2, column 2\n"},
    {"header_character_after_cr_lf_lines", ">a\r\nAC\r\nG>\r\n",
     "* Error : file \"@FILE@\" : invalid header char '>' on line 5, column 2\n"},
    {"header_character_after_an_invalid_one", ">a\n1>\n",
     warning_text('1', "31", 2, 1) + "* Error : file \"@FILE@\" : invalid header char '>' on line 2, column 2\n"},
    {"header_character_after_a_byte_order_mark_and_a_blank", bom + " >a\nA\n",
     "* Error : file \"@FILE@\" : invalid header char '>' on line 1, column 2\n"},
    {"empty_file", "", "* Error : empty file \"@FILE@\"\n"},
    {"byte_order_mark_alone", bom, "* Error : empty file \"@FILE@\"\n"},
    {"headers_without_letters", ">a\n>b\n", "* Error : empty file \"@FILE@\"\n"},
    {"only_invalid_characters", "12\n",
     warning_text('1', "31", 1, 1) + warning_text('2', "32", 1, 2) + "* Error : empty file \"@FILE@\"\n"},
};

class error_cases_test : public ::testing::TestWithParam<error_case> {};

TEST_P(error_cases_test, the_message_whichever_way_the_bytes_come) {
  const error_case& c = GetParam();
  for (const way_info& w : all_ways) {
    SCOPED_TRACE(w.name);
    const read_result r = read_by(w.w, c.content);
    // Warnings go to standard error as the reading goes; the error is the last message.
    const std::string expected = replace_all(c.message, file_placeholder, r.name);
    EXPECT_EQ(r.err + r.error, expected);
    // The sum above would also match if the reader printed its error and returned normally. This
    // makes sure that the error was thrown.
    EXPECT_NE(r.error, "");
  }
}

// The same file image in memory fails with the same messages, the name standing for the file.
TEST_P(error_cases_test, fails_alike_on_an_image_in_memory) {
  const error_case& c = GetParam();
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  // The image reaches the reader under a name that is not a file, and the expected text differs
  // from that of the other ways in this name only.
  EXPECT_EQ(stderr_of_failure([&] { read_fasta_image("image.fa", c.content, d, counts, trinuc); }),
            replace_all(c.message, file_placeholder, "image.fa"));
}

INSTANTIATE_TEST_SUITE_P(fasta, error_cases_test, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes through CreateData, while the table above is read through read_fasta_file,
// read_fasta_memory and read_fasta_image.
TEST(fasta_reader_files, create_data_raises_the_message_for_the_driver_to_print) {
  temp_file file(" >a\nAC\n");
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { CreateData(file.path(), d, counts, trinuc); }),
            "* Error : file \"" + file.path() + "\" : invalid header char '>' on line 1, column 2\n");
}

// The bytes of a file in a format that vesk does not read, as tools write them (only the
// first bytes count), and the kind of data they hold.
struct unreadable_case {
  const char* name;
  std::string bytes;
  std::string message;  // @FILE@ stands for the file name
};

void PrintTo(const unreadable_case& c, std::ostream* os) { *os << c.name; }

// Strings with NUL bytes are built with an explicit length, because a string made from the bare
// literal would end at the first NUL. The literals that start with "\xFD" are split in two because
// the 7 that follows is a hexadecimal digit and would be taken into the escape.
const unreadable_case unreadable_cases[] = {
    {"fastq", "@read1\nACGT\n+\nIIII\n",
     "* Error : file \"@FILE@\" is FASTQ (its first line starts with '@'); vesk reads FASTA: convert it first, for "
     "example: sed -n '1~4s/^@/>/p;2~4p' \"@FILE@\" | vesk - ...\n"},
    {"fastq_after_empty_lines_and_a_mark", bom + "\n\r\n@r\nA\n+\nI\n",
     "* Error : file \"@FILE@\" is FASTQ (its first line starts with '@'); vesk reads FASTA: convert it first, for "
     "example: sed -n '1~4s/^@/>/p;2~4p' \"@FILE@\" | vesk - ...\n"},
    {"genbank", "LOCUS       NC_004830  10140 bp    RNA     linear   VRL 08-APR-2010\nORIGIN\n",
     "* Error : file \"@FILE@\" is a GenBank flat file (its first line starts with LOCUS); vesk reads FASTA: convert "
     "it first, for example with Biopython's SeqIO.convert or EMBOSS seqret\n"},
    {"xz", std::string("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46", 12),
     "* Error : file \"@FILE@\" is compressed with xz; vesk reads FASTA, plain or gzip-compressed: decompress it "
     "first, for example: xz -dc \"@FILE@\" | vesk - ...\n"},
    {"bzip2", "BZh91AY&SY\x12\x34",
     "* Error : file \"@FILE@\" is compressed with bzip2; vesk reads FASTA, plain or gzip-compressed: decompress it "
     "first, for example: bzip2 -dc \"@FILE@\" | vesk - ...\n"},
    {"zstd", std::string("\x28\xB5\x2F\xFD\x24\x04\x21\x00", 8),
     "* Error : file \"@FILE@\" is compressed with zstd; vesk reads FASTA, plain or gzip-compressed: decompress it "
     "first, for example: zstd -dc \"@FILE@\" | vesk - ...\n"},
    {"gzip_fastq", vesk_test::gzip_member("@r1\nACGT\n+\nIIII\n"),
     "* Error : file \"@FILE@\" is gzip-compressed FASTQ (its first line starts with '@'); vesk reads FASTA: "
     "convert it first, for example: gzip -dc \"@FILE@\" | sed -n '1~4s/^@/>/p;2~4p' | vesk - ...\n"},
    {"gzip_genbank", vesk_test::gzip_member("LOCUS       X 4 bp\n"),
     "* Error : file \"@FILE@\" is a gzip-compressed GenBank flat file (its first line starts with LOCUS); vesk "
     "reads FASTA: convert it first, for example with Biopython's SeqIO.convert or EMBOSS seqret\n"},
    {"bam", vesk_test::bgzf_file(std::string("BAM\1\0\0\0\0", 8)),
     "* Error : file \"@FILE@\" is a BAM file; vesk reads FASTA: convert it first, for example: samtools fasta "
     "\"@FILE@\" | vesk - ...\n"},
    {"xz_inside_gzip", vesk_test::gzip_member(std::string("\xFD" "7zXZ\0\0", 6)),
     "* Error : file \"@FILE@\" is compressed twice, with gzip and then with xz; vesk reads FASTA, plain or "
     "gzip-compressed: decompress it first, for example: gzip -dc \"@FILE@\" | xz -dc | vesk - ...\n"},
    {"gzip_inside_gzip", vesk_test::gzip_member(vesk_test::gzip_member(">a\nA\n")),
     "* Error : file \"@FILE@\" is compressed twice, with gzip and then with gzip; vesk reads FASTA, plain or "
     "gzip-compressed: decompress it first, for example: gzip -dc \"@FILE@\" | gzip -dc | vesk - ...\n"},
    // gzip data that cannot be trusted must stop the reading: the letters would be wrong or cut.
    {"gzip_cut_short", vesk_test::gzip_member(">a\nACGTACGTACGT\n").substr(0, 20),
     "* Error : file \"@FILE@\" is truncated: its gzip data ends inside a member\n"},
    {"gzip_without_its_trailer", [] {
       const std::string m = vesk_test::gzip_member(">a\nACGT\n");
       // A gzip member ends with eight bytes: the checksum of the data, then its length. Cutting
       // four takes away the length alone, so all the letters and their checksum are there and the
       // member still counts as truncated.
       return m.substr(0, m.size() - 4);
     }(),
     "* Error : file \"@FILE@\" is truncated: its gzip data ends inside a member\n"},
    {"gzip_with_a_wrong_checksum", [] {
       std::string m = vesk_test::gzip_member(">a\nACGT\n");
       // The eighth byte from the end is the first of the checksum. Flipping one bit of it leaves
       // the compressed data readable, so the error can come only from the comparison of the
       // checksums.
       m[m.size() - 8] = static_cast<char>(m[m.size() - 8] ^ 1);
       return m;
     }(),
     "* Error : file \"@FILE@\" : its gzip data is corrupt (incorrect data check)\n"},
    {"garbage_after_a_member", vesk_test::gzip_member(">a\nACGT\n") + "trailing text\n",
     "* Error : file \"@FILE@\" : the bytes after its gzip data are not gzip data\n"},
    {"garbage_after_zero_padding", vesk_test::gzip_member(">a\nACGT\n") + std::string(4, '\0') + "\x1f\x8b",
     "* Error : file \"@FILE@\" : the bytes after its gzip data are not gzip data\n"},
};

class unreadable_cases_test : public ::testing::TestWithParam<unreadable_case> {};

TEST_P(unreadable_cases_test, one_error_line_and_nothing_else) {
  const unreadable_case& c = GetParam();
  // Only ways that hand over the bytes as they stand are used. The gzip ways would wrap them once
  // more and change the message: xz data would then be reported as compressed twice.
  for (way w : {way::file, way::memory_two_passes, way::pipe}) {
    SCOPED_TRACE(static_cast<int>(w));
    const read_result r = read_by(w, c.bytes);
    // The format has to be recognized before any byte is treated as sequence; otherwise warnings
    // about invalid characters would come first.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.error, replace_all(c.message, file_placeholder, r.name));
  }
}

INSTANTIATE_TEST_SUITE_P(fasta, unreadable_cases_test, ::testing::ValuesIn(unreadable_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(fasta_reader_gzip, zero_padding_after_the_last_member_is_ignored) {
  const std::string text = ">a b\nACGT\n";
  // Covers a plain gzip member and a BGZF file, with paddings of 512 and 3 bytes, so the rule
  // cannot depend on one kind of file or on a round block size.
  for (const std::string& bytes : {vesk_test::gzip_member(text) + std::string(512, '\0'),
                                   vesk_test::bgzf_file(text) + std::string(3, '\0')}) {
    fasta_data d;
    int counts[4] = {};
    int trinuc[64] = {};
    read_fasta_memory(bytes_of(bytes), memory_name, d, counts, trinuc);
    EXPECT_EQ(codes_in(d), codes_of("ACGT"));
    EXPECT_EQ(d.chunk_names, std::vector<std::string>{"a_b"});
  }
}

TEST(fasta_reader_files, missing_file_reports_errno) {
  // The directory in the path does not exist either, so opening must fail with ENOENT.
  const std::string path = ::testing::TempDir() + "vesk_input_missing/none.fa";
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { CreateData(path, d, counts, trinuc); }),
            "* Error : unable to open \"" + path + "\": errno = " + std::to_string(ENOENT) + " \n");
}

// If a failed read were taken for the end of the file, the message would be that of an empty file
// and the cause would be lost.
TEST(fasta_reader_files, read_failure_is_not_an_end_of_file) {
  const std::string path = ::testing::TempDir();  // a directory opens but cannot be read
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { CreateData(path, d, counts, trinuc); }),
            "* Error : unable to read \"" + path + "\": errno = " + std::to_string(EISDIR) + " \n");
}

// Standard input is named "-". Redirected from a regular file it is read in two passes, both
// starting where the process found it; the reader leaves it open.
TEST(fasta_reader_files, standard_input_is_read_from_where_it_stands) {
  temp_file file("skipped line\n>a\nACGT\n>b\nGG\n");
  // Keeps the real standard input under another descriptor, so that it can be put back for the
  // tests that follow.
  const int saved = ::dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  const int fd = ::open(file.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The first line with its line end is 13 bytes long, so the position is now at ">a". dup2 makes
  // standard input share this position with fd.
  ASSERT_EQ(::lseek(fd, 13, SEEK_SET), 13);
  ASSERT_EQ(::dup2(fd, STDIN_FILENO), STDIN_FILENO);
  ::close(fd);
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  std::string error;
  // An error is caught and kept, so that standard input is put back before anything is reported.
  try {
    read_fasta_file("-", d, counts, trinuc);
  } catch (const input_error& e) {
    error = e.what();
  }
  // Has to be asked before the saved descriptor is put back, because dup2 would make standard
  // input open again in any case.
  const bool still_open = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(still_open);
  EXPECT_EQ(codes_in(d), codes_of("ACGTGG"));
  EXPECT_EQ(d.chunk_names, (std::vector<std::string>{"a", "b"}));
}

using vesk_test::read_plainly;
using vesk_test::reference_read;

// Builds the same text for the same seed on every platform: the output of mt19937 is fixed by the
// C++ standard, while that of the library's distributions is not, hence the plain remainder in
// pick. The text may end well past target_size, since the last record is always completed.
std::string random_fasta(std::uint32_t seed, std::size_t target_size) {
  std::mt19937 rng(seed);
  // Gives a number from 0 to n - 1; n must be greater than zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const std::string common = "ACGTACGTACGTacgtN";
  const std::string rare = "RYUKWSMVHDBrynukwsmvhdb";
  // Holds none of the header characters '>', '#' and ':'. Inside a sequence line they are a layout
  // error, which would end the reading, and read_plainly does not model such errors.
  const std::string invalid = "0123456789*-.!\x01\x7f\xe9";
  const char* line_ends[] = {"\n", "\r\n", "\r"};
  std::string text;
  // Nine line ends in ten are LF; the tenth is CR LF or a lone CR with equal chance.
  auto line_end = [&] { text += line_ends[pick(10) == 0 ? 1 + pick(2) : 0]; };
  auto sequence_line = [&](int length) {
    for (int i = 0; i < length; ++i) {
      // Out of 1000 rolls 950 give a common letter, 30 a rare one, 15 a blank or a tab and 5 an
      // invalid byte.
      const int roll = pick(1000);
      if (roll < 950)
        text += common[pick(static_cast<int>(common.size()))];
      else if (roll < 980)
        text += rare[pick(static_cast<int>(rare.size()))];
      else if (roll < 995)
        text += (pick(2) ? ' ' : '\t');
      else
        text += invalid[pick(static_cast<int>(invalid.size()))];
    }
    line_end();
  };
  // About half of the seeds start with letters before the first header, which belong to no record
  // but are counted.
  if (pick(2)) sequence_line(1 + pick(100));
  while (text.size() < target_size) {
    text += ">#:"[pick(3)];
    // One name in fifty has 1100 characters and so passes the 1024 that are kept. The others have
    // 0 to 29, and a length of 0 gives a record that is named by its number.
    const int name_length = pick(50) == 0 ? 1100 : pick(30);
    for (int i = 0; i < name_length; ++i) text += "ab c\t>1x"[pick(8)];
    line_end();
    // At least one record in eight gets no lines at all, so headers that directly follow each
    // other do occur. A line may also have length 0.
    const int lines = pick(8) == 0 ? 0 : pick(400);
    for (int l = 0; l < lines; ++l) sequence_line(pick(130));
  }
  return text;
}

// Every way of reading must give what a plain reading gives, headers and lines across the
// boundaries of blocks and of gzip members included.
TEST(fasta_reader_random, matches_a_plain_reading) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    // This is 1,572,864 bytes, one and a half times the block of 2^20 bytes that the block
    // boundary test below assumes.
    const std::string text = random_fasta(seed, (3u << 20) / 2);
    for (way w : {way::file, way::memory_one_pass, way::pipe, way::gzip_file_two_members}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", way " + std::to_string(static_cast<int>(w)));
      const read_result r = read_by(w, text);
      ASSERT_EQ(r.error, "");
      // Computed again for each way because the warnings contain the file name, which changes with
      // every temporary file and pipe.
      const reference_read want = read_plainly(text, r.name);
      EXPECT_EQ(codes_in(r.data), want.codes);
      EXPECT_EQ(r.data.chunk_names, want.names);
      EXPECT_EQ(r.data.chunk_ids, want.ids);
      EXPECT_EQ(r.data.chunk_sizes, want.sizes);
      expect_tiling(r.data);
      EXPECT_EQ(r.counts, want.counts);
      EXPECT_EQ(r.trinuc, want.trinuc);
      EXPECT_EQ(r.err, want.warnings);
    }
  }
}

// The code array of a one-pass reading grows from a block; one much larger than the first
// growth and cut into BGZF members, as bgzip writes a genome, must come out whole.
TEST(fasta_reader_random, a_large_bgzf_file_grows_the_array_and_keeps_every_letter) {
  // More than 5 million bytes, over three times the size of the texts in the test above.
  const std::string text = random_fasta(4, std::size_t{5} << 20);
  const std::string bytes = vesk_test::bgzf_file(text);
  fasta_data d;
  std::array<int, 4> counts{};
  std::array<int, 64> trinuc{};
  ::testing::internal::CaptureStderr();
  read_fasta_memory(bytes_of(bytes), memory_name, d, counts.data(), trinuc.data());
  const std::string err = ::testing::internal::GetCapturedStderr();
  const reference_read want = read_plainly(text, memory_name);
  EXPECT_EQ(codes_in(d), want.codes);
  EXPECT_EQ(d.chunk_names, want.names);
  EXPECT_EQ(d.chunk_sizes, want.sizes);
  EXPECT_EQ(counts, want.counts);
  EXPECT_EQ(err, want.warnings);
  // Equal capacity and size mean that no memory reserved while the array was growing is still
  // held.
  EXPECT_EQ(d.codes.capacity(), d.codes.size()) << "the growth slack is given back";
}

// The identity of the file read is what names the same file under any path: the check that
// keeps an output from being one of the inputs compares it.
TEST(fasta_reader_files, identity_is_the_file_read) {
  temp_file file(">a\nACGT\n");
  const std::string link = file.path() + ".link";
  // A hard link is a second name of the same file, so the identities must agree although the paths
  // differ.
  ASSERT_EQ(::link(file.path().c_str(), link.c_str()), 0);
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  CreateData(file.path(), d, counts, trinuc);
  EXPECT_TRUE(d.identity.known);
  EXPECT_TRUE(same_file(d.identity, identity_of_path(file.path())));
  EXPECT_TRUE(same_file(d.identity, identity_of_path(link)));
  // Has the same content but is another file. The identity must therefore not be derived from the
  // bytes.
  temp_file other(">a\nACGT\n");
  EXPECT_FALSE(same_file(d.identity, identity_of_path(other.path())));
  ::unlink(link.c_str());
}

TEST(fasta_reader_random, header_across_a_block_boundary) {
  const std::size_t block = std::size_t{1} << 20;
  std::string text = ">first\n";
  while (text.size() < block - 3) text += "ACGTTGCA"[text.size() % 8];
  // The text is block - 3 bytes long at this point, so the line end falls on offset block - 3, '>'
  // on block - 2 and the first letter of the name on block - 1. The rest of the name starts the
  // next block, and the header has to be put together from both.
  text += "\n>across the boundary\nGGCCAATT\n";
  // The fill letters and the header are the same for each way; the file in two gzip members is cut
  // at half the text, inside the letters of the first record.
  for (way w : {way::file, way::memory_one_pass, way::pipe, way::gzip_file_two_members}) {
    SCOPED_TRACE(static_cast<int>(w));
    const read_result r = read_by(w, text);
    const reference_read want = read_plainly(text, r.name);
    EXPECT_EQ(r.data.chunk_names, (std::vector<std::string>{"first", "across_the_boundary"}));
    EXPECT_EQ(r.data.chunk_ids, (std::vector<std::string>{"first", "across"}));
    EXPECT_EQ(r.data.chunk_sizes, want.sizes);
    EXPECT_EQ(codes_in(r.data), want.codes);
  }
}

}  // namespace
}  // namespace vesk

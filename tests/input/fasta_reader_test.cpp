#include "input/fasta_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <random>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "input/fasta_plain_reading.h"
#include "input/fasta_test_support.h"
#include "support/failure.h"
#include "core/nucleotide.h"

namespace vesk {
namespace {

using vesk_test::read_plainly;
using vesk_test::reference_read;
using vesk_test::replace_all;
using vesk_test::stderr_of_failure;
using vesk_test::temp_file;

constexpr std::string_view file_placeholder = "@FILE@";

// Codes of a letter string through the alphabet itself, not through the reader's table.
std::vector<std::uint8_t> codes_of(std::string_view letters) {
  const std::string_view alphabet = gv_alphabet;
  std::vector<std::uint8_t> codes;
  for (char c : letters) codes.push_back(static_cast<std::uint8_t>(alphabet.find(c)));
  return codes;
}

int two_bits(char c) {
  switch (c) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    default: return 3;  // T and U
  }
}

std::array<int, 64> trinuc_of(const std::vector<std::string>& triplets) {
  std::array<int, 64> t{};
  for (const std::string& w : triplets) ++t[16 * two_bits(w[0]) + 4 * two_bits(w[1]) + two_bits(w[2])];
  return t;
}

struct read_result {
  fasta_data data;
  std::array<int, 4> counts{};
  std::array<int, 64> trinuc{};
  std::string err;
};

read_result read_capturing(const std::string& path) {
  read_result r;
  ::testing::internal::CaptureStderr();
  CreateData(path, r.data, r.counts.data(), r.trinuc.data());
  r.err = ::testing::internal::GetCapturedStderr();
  return r;
}

// The chunk tables tile the code array in file order.
void expect_tiling(const fasta_data& d) {
  ASSERT_EQ(d.chunk_names.size(), d.chunk_sizes.size());
  ASSERT_EQ(d.chunk_starts.size(), d.chunk_sizes.size());
  long long next = 0;
  for (std::size_t k = 0; k < d.chunk_sizes.size(); ++k) {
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
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

std::string warning_text(char c, const char* hex, int line, int column) {
  return std::string("* Warning : file \"@FILE@\" : invalid character '") + c + "' (\"0x" + hex + "\") on line " +
         std::to_string(line) + ", column " + std::to_string(column) +
         " (ignored and not reported anymore on this file)\n";
}

const read_case read_cases[] = {
    {"no_header_is_one_chunk_named_after_the_file", "ACGT\ngg\n", "ACGTgg", {"@FILE@"}, {6}, {1, 1, 3, 1},
     {"ACG", "CGT", "GTG", "TGG"}, ""},
    {"blank_and_N_inside_a_line", ">s\nACGTN acgtn\n", "ACGTNacgtn", {"s"}, {10}, {2, 2, 2, 2},
     {"ACG", "CGT", "GTA", "TAC", "ACG", "CGT"}, ""},
    {"blanks_and_tabs_of_the_name_become_underscores", ">seq 1\tx\nAC\n", "AC", {"seq_1_x"}, {2},
     {1, 1, 0, 0}, {}, ""},
    {"header_characters_inside_a_name", ">a>b#c:d\nA\n", "A", {"a>b#c:d"}, {1}, {1, 0, 0, 0}, {}, ""},
    {"three_header_characters", "#a\nAC\n:b c\nGT\n>d\nT\n", "ACGTT", {"a", "b_c", "d"}, {2, 2, 1},
     {1, 1, 1, 2}, {}, ""},
    {"header_after_header_keeps_the_second_name", ">a\n>b\nACG\n", "ACG", {"b"}, {3}, {1, 1, 1, 0}, {"ACG"},
     ""},
    {"empty_chunk_between_two_chunks_leaves_no_entry", ">a\nAC\n>b\n>c\nGT\n", "ACGT", {"a", "c"}, {2, 2},
     {1, 1, 1, 1}, {}, ""},
    {"empty_last_chunk", ">a\nACG\n>b\n", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"}, ""},
    {"header_at_the_end_of_the_file", ">a\nACG\n>b", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"}, ""},
    {"letters_before_the_first_header_are_dropped_but_counted", "TTTT\n>a\nAC\n", "AC", {"a"}, {2},
     {1, 1, 0, 4}, {"TTT", "TTT"}, ""},
    {"letters_only_before_the_headers_make_one_chunk", "ACG\n>a\n>b\n", "ACG", {"@FILE@"}, {3},
     {1, 1, 1, 0}, {"ACG"}, ""},
    {"ambiguous_letters_are_stored_but_not_counted", ">a\nARYGUn\n", "ARYGUn", {"a"}, {6}, {1, 0, 1, 1},
     {"AGT"}, ""},
    {"triplets_restart_at_each_header", ">a\nAC\n>b\nGTA\n", "ACGTA", {"a", "b"}, {2, 3}, {2, 1, 1, 1},
     {"GTA"}, ""},
    {"cr_lf_line_ends", ">a b\r\nAC\r\nGT\r\n", "ACGT", {"a_b"}, {4}, {1, 1, 1, 1}, {"ACG", "CGT"}, ""},
    {"name_keeps_its_first_1024_characters", ">" + std::string(1030, 'x') + "\nA\n", "A",
     {std::string(1024, 'x')}, {1}, {1, 0, 0, 0}, {}, ""},
    {"invalid_characters_warn_once_per_value", ">a\nA1C1\n*G.\n", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"},
     warning_text('1', "31", 2, 2) + warning_text('*', "2A", 3, 1) + warning_text('.', "2E", 3, 3)},
    {"cr_and_lf_each_count_as_a_line", ">a\r\nAC\r\nA1\r\n", "ACA", {"a"}, {3}, {2, 1, 0, 0}, {"ACA"},
     warning_text('1', "31", 5, 2)},
    {"control_and_high_bytes", ">a\nA\x01" "C\xE9G\n", "ACG", {"a"}, {3}, {1, 1, 1, 0}, {"ACG"},
     warning_text('\x01', " 1", 2, 2) + warning_text('\xE9', "E9", 2, 4)},
    {"invalid_bytes_of_a_header_line_are_not_reported", ">a 1*\nAC\n", "AC", {"a_1*"}, {2}, {1, 1, 0, 0},
     {}, ""},
};

class read_cases_test : public ::testing::TestWithParam<read_case> {};

TEST_P(read_cases_test, codes_chunks_counts_and_warnings) {
  const read_case& c = GetParam();
  temp_file file(c.content);
  const read_result r = read_capturing(file.path());

  EXPECT_EQ(r.data.codes, codes_of(c.letters));
  std::vector<std::string> names;
  for (const std::string& n : c.names) names.push_back(replace_all(n, file_placeholder, file.path()));
  EXPECT_EQ(r.data.chunk_names, names);
  EXPECT_EQ(r.data.chunk_sizes, c.sizes);
  expect_tiling(r.data);
  EXPECT_EQ(r.counts, c.counts);
  EXPECT_EQ(r.trinuc, trinuc_of(c.triplets));
  EXPECT_EQ(r.err, replace_all(c.warnings, file_placeholder, file.path()));
}

INSTANTIATE_TEST_SUITE_P(fasta, read_cases_test, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(fasta_reader, counts_are_added_to_the_callers_arrays) {
  temp_file file(">a\nACGT\n");
  fasta_data d;
  std::array<int, 4> counts{};
  std::array<int, 64> trinuc{};
  CreateData(file.path(), d, counts.data(), trinuc.data());
  CreateData(file.path(), d, counts.data(), trinuc.data());
  EXPECT_EQ(counts, (std::array<int, 4>{2, 2, 2, 2}));
  EXPECT_EQ(trinuc, trinuc_of({"ACG", "CGT", "ACG", "CGT"}));
  EXPECT_EQ(d.codes, codes_of("ACGT"));
}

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
    {"empty_file", "", "* Error : empty file \"@FILE@\"\n"},
    {"headers_without_letters", ">a\n>b\n", "* Error : empty file \"@FILE@\"\n"},
    {"only_invalid_characters", "12\n",
     warning_text('1', "31", 1, 1) + warning_text('2', "32", 1, 2) + "* Error : empty file \"@FILE@\"\n"},
};

class error_cases_test : public ::testing::TestWithParam<error_case> {};

TEST_P(error_cases_test, fails_with_the_message) {
  const error_case& c = GetParam();
  temp_file file(c.content);
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { CreateData(file.path(), d, counts, trinuc); }),
            replace_all(c.message, file_placeholder, file.path()));
}

// The same file image in memory fails with the same messages, the name standing for the file.
TEST_P(error_cases_test, fails_alike_on_an_image_in_memory) {
  const error_case& c = GetParam();
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { read_fasta_image("image.fa", c.content, d, counts, trinuc); }),
            replace_all(c.message, file_placeholder, "image.fa"));
}

INSTANTIATE_TEST_SUITE_P(fasta, error_cases_test, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(fasta_reader_files, missing_file_reports_errno) {
  const std::string path = ::testing::TempDir() + "vesk_input_missing/none.fa";
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { CreateData(path, d, counts, trinuc); }),
            "* Error : unable to open \"" + path + "\": errno = " + std::to_string(ENOENT) + " \n");
}

TEST(fasta_reader_files, read_failure_is_not_an_end_of_file) {
  const std::string path = ::testing::TempDir();  // a directory opens but cannot be read
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  EXPECT_EQ(stderr_of_failure([&] { CreateData(path, d, counts, trinuc); }),
            "* Error : unable to read \"" + path + "\": errno = " + std::to_string(EISDIR) + " \n");
}

TEST(fasta_reader_files, a_pipe_cannot_be_read_twice) {
  const std::string path = ::testing::TempDir() + "vesk_input_fifo_" + std::to_string(::getpid());
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  auto read_from_pipe = [&] {
    std::thread writer([&] {
      std::FILE* out = std::fopen(path.c_str(), "w");
      std::fputs(">a\nACGT\n", out);
      std::fclose(out);
    });
    writer.detach();
    CreateData(path, d, counts, trinuc);
  };
  EXPECT_EQ(stderr_of_failure(read_from_pipe),
            "* Error : unable to rewind \"" + path + "\": errno = " + std::to_string(ESPIPE) + " \n");
  ::unlink(path.c_str());
}

std::string random_fasta(std::uint32_t seed, std::size_t target_size) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); };
  const std::string common = "ACGTACGTACGTacgtN";
  const std::string rare = "RYUKWSMVHDBrynukwsmvhdb";
  const std::string invalid = "0123456789*-.!\x01\x7f\xe9";
  const char* line_ends[] = {"\n", "\r\n", "\r"};
  std::string text;
  auto line_end = [&] { text += line_ends[pick(10) == 0 ? 1 + pick(2) : 0]; };
  auto sequence_line = [&](int length) {
    for (int i = 0; i < length; ++i) {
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
  if (pick(2)) sequence_line(1 + pick(100));
  while (text.size() < target_size) {
    text += ">#:"[pick(3)];
    const int name_length = pick(50) == 0 ? 1100 : pick(30);
    for (int i = 0; i < name_length; ++i) text += "ab c\t>1x"[pick(8)];
    line_end();
    const int lines = pick(8) == 0 ? 0 : pick(400);
    for (int l = 0; l < lines; ++l) sequence_line(pick(130));
  }
  return text;
}

// The block reads must give what a plain reading gives, headers and lines across block
// boundaries included.
TEST(fasta_reader_random, matches_a_plain_reading) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string text = random_fasta(seed, (3u << 20) / 2);
    temp_file file(text);
    const read_result r = read_capturing(file.path());
    const reference_read want = read_plainly(text, file.path());
    EXPECT_EQ(r.data.codes, want.codes);
    EXPECT_EQ(r.data.chunk_names, want.names);
    EXPECT_EQ(r.data.chunk_sizes, want.sizes);
    expect_tiling(r.data);
    EXPECT_EQ(r.counts, want.counts);
    EXPECT_EQ(r.trinuc, want.trinuc);
    EXPECT_EQ(r.err, want.warnings);

    // The image in memory is read as the file is.
    read_result m;
    ::testing::internal::CaptureStderr();
    read_fasta_image(file.path(), text, m.data, m.counts.data(), m.trinuc.data());
    m.err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.data.codes, want.codes);
    EXPECT_EQ(m.data.chunk_names, want.names);
    EXPECT_EQ(m.data.chunk_starts, r.data.chunk_starts);
    EXPECT_EQ(m.counts, want.counts);
    EXPECT_EQ(m.trinuc, want.trinuc);
    EXPECT_EQ(m.err, want.warnings);
    EXPECT_FALSE(m.data.identity.known);
  }
}

// The identity of the file read is what names the same file under any path: the check that
// keeps an output from being one of the inputs compares it.
TEST(fasta_reader_files, identity_is_the_file_read) {
  temp_file file(">a\nACGT\n");
  const std::string link = file.path() + ".link";
  ASSERT_EQ(::link(file.path().c_str(), link.c_str()), 0);
  fasta_data d;
  int counts[4] = {};
  int trinuc[64] = {};
  CreateData(file.path(), d, counts, trinuc);
  EXPECT_TRUE(d.identity.known);
  EXPECT_TRUE(same_file(d.identity, identity_of_path(file.path())));
  EXPECT_TRUE(same_file(d.identity, identity_of_path(link)));
  temp_file other(">a\nACGT\n");
  EXPECT_FALSE(same_file(d.identity, identity_of_path(other.path())));
  ::unlink(link.c_str());
}

TEST(fasta_reader_random, header_across_a_block_boundary) {
  const std::size_t block = std::size_t{1} << 20;
  std::string text = ">first\n";
  while (text.size() < block - 3) text += "ACGTTGCA"[text.size() % 8];
  text += "\n>across the boundary\nGGCCAATT\n";
  temp_file file(text);
  const read_result r = read_capturing(file.path());
  const reference_read want = read_plainly(text, file.path());
  EXPECT_EQ(r.data.chunk_names, (std::vector<std::string>{"first", "across_the_boundary"}));
  EXPECT_EQ(r.data.chunk_sizes, want.sizes);
  EXPECT_EQ(r.data.codes, want.codes);
}

}  // namespace
}  // namespace vesk

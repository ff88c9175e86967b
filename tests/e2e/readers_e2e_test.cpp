// The outputs read by real tools: bedtools (sort, merge, intersect -s, getfasta -s), samtools
// (view, calmd, stats) and Biopython (SearchIO "blast-tab" and "blat-psl", AlignIO "maf"),
// whose readings must agree with the alignments that the full output shows and with the
// input files. A missing tool makes the test skip, never pass.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::run_result;
using vesk_test::run_vesk;

const std::string python = "/usr/bin/python3";
const std::string script = std::string(VESK_TEST_DATA) + "/../e2e/check_readers.py";

bool shell_succeeds(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool have_bedtools() { return shell_succeeds("command -v bedtools"); }
bool have_samtools() { return shell_succeeds("command -v samtools"); }
bool have_biopython() { return shell_succeeds(python + " -c 'import Bio.SearchIO, Bio.AlignIO'"); }

struct input_pair {
  const char* name;
  std::string first, second;
};

std::vector<input_pair> inputs() {
  return {{"two chunks on each side", vesk_test::data_path("output/query_two_chunks.fasta"),
           vesk_test::data_path("output/subject_two_chunks.fasta")},
          {"virus genomes", vesk_test::example_path("dwv.fasta"), vesk_test::example_path("vdv1.fasta")}};
}

// With several records in the first file and an H. pylori slice as the second.
std::vector<input_pair> inputs_with_records() {
  std::vector<input_pair> all = inputs();
  all.push_back({"three H. pylori records", vesk_test::data_path("pylori/g27_three_records.fasta"),
                 vesk_test::data_path("pylori/sjm180_slice.fasta")});
  return all;
}

// Writes the pair's output in the format the options choose to a file and returns its path.
std::string write_output(const input_pair& pair, const std::vector<std::string>& options, const std::string& tag) {
  // The process id keeps the files of tests that run at once, and of other trees, apart.
  std::string path = ::testing::TempDir() + "readers_e2e_" + std::to_string(::getpid()) + "_" + tag + ".txt";
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", path, pair.first, pair.second});
  run_result r = run_vesk(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return path;
}

std::string write_format(const input_pair& pair, int format, const std::string& tag) {
  return write_output(pair, {"-d", std::to_string(format)}, tag + "_" + std::to_string(format));
}

std::string write_named_format(const input_pair& pair, const std::string& format, const std::string& tag) {
  return write_output(pair, {"--format", format}, tag + "_" + format);
}

// Runs the checker; on failure its message is the test's message.
void check(const std::string& arguments) {
  // One file per test process: ctest runs the three tests of this file at once, and other
  // trees may share the folder.
  std::string messages = ::testing::TempDir() + "readers_e2e_messages_" + std::to_string(::getpid()) + ".txt";
  int status = std::system((python + " " + script + " " + arguments + " 2>" + messages).c_str());
  EXPECT_EQ(status, 0) << vesk_test::read_file(messages);
  std::remove(messages.c_str());
}

TEST(ReadersE2e, BedtoolsSortAndMergeTheBedOutput) {
  if (!have_bedtools()) GTEST_SKIP() << "bedtools is not installed (Debian package bedtools)";
  if (!shell_succeeds(python + " -c 'import sys'")) GTEST_SKIP() << python << " is missing";
  int n = 0;
  for (const input_pair& pair : inputs()) {
    SCOPED_TRACE(pair.name);
    std::string tag = "bed" + std::to_string(n++);
    std::string bed = write_format(pair, 4, tag), light = write_format(pair, 3, tag);
    check("bed " + bed + " " + light);
    std::remove(bed.c_str());
    std::remove(light.c_str());
  }
}

TEST(ReadersE2e, BiopythonReadsTheBlastLikeOutputAsTheAlignmentsShowThem) {
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed for " << python << " (python3-biopython)";
  int n = 0;
  for (const input_pair& pair : inputs()) {
    SCOPED_TRACE(pair.name);
    std::string tag = "blast" + std::to_string(n++);
    std::string blast = write_format(pair, 2, tag), light = write_format(pair, 3, tag), text = write_format(pair, 1, tag);
    check("blast " + blast + " " + light + " " + text);
    for (const std::string& path : {blast, light, text}) std::remove(path.c_str());
  }
}

TEST(ReadersE2e, BiopythonReadsThePslBlocksOfTheAlignmentColumns) {
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed for " << python << " (python3-biopython)";
  int n = 0;
  for (const input_pair& pair : inputs()) {
    SCOPED_TRACE(pair.name);
    std::string tag = "psl" + std::to_string(n++);
    std::string psl = write_format(pair, 5, tag), text = write_format(pair, 1, tag);
    check("psl " + psl + " " + text);
    for (const std::string& path : {psl, text}) std::remove(path.c_str());
  }
}

TEST(ReadersE2e, SamtoolsReadsTheSamAndCalmdFindsTheSameEditDistances) {
  if (!have_samtools()) GTEST_SKIP() << "samtools is not installed (Debian package samtools)";
  if (!shell_succeeds(python + " -c 'import sys'")) GTEST_SKIP() << python << " is missing";
  int n = 0;
  for (const input_pair& pair : inputs_with_records()) {
    SCOPED_TRACE(pair.name);
    std::string sam = write_named_format(pair, "sam", "sam" + std::to_string(n++));
    check("sam " + sam + " " + pair.second);
    std::remove(sam.c_str());
  }
}

TEST(ReadersE2e, BiopythonReadsTheMafBlocksAndTheirRowsRespellBothInputs) {
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed for " << python << " (python3-biopython)";
  int n = 0;
  for (const input_pair& pair : inputs_with_records()) {
    SCOPED_TRACE(pair.name);
    std::string maf = write_named_format(pair, "maf", "maf" + std::to_string(n++));
    check("maf " + maf + " " + pair.first + " " + pair.second);
    std::remove(maf.c_str());
  }
}

TEST(ReadersE2e, BiopythonReadsBlast6WithItsDefaultArguments) {
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed for " << python << " (python3-biopython)";
  int n = 0;
  for (const input_pair& pair : inputs_with_records()) {
    SCOPED_TRACE(pair.name);
    std::string tag = "blast6" + std::to_string(n++);
    std::string blast6 = write_named_format(pair, "blast6", tag), text = write_format(pair, 1, tag);
    check("blast6 " + blast6 + " " + text);
    for (const std::string& path : {blast6, text}) std::remove(path.c_str());
  }
}

TEST(ReadersE2e, BedtoolsIntersectAndGetfastaTakeTheStrandOfBed6) {
  if (!have_bedtools()) GTEST_SKIP() << "bedtools is not installed (Debian package bedtools)";
  if (!have_biopython()) GTEST_SKIP() << "Biopython is not installed for " << python << " (python3-biopython)";
  int n = 0;
  for (const input_pair& pair : inputs_with_records()) {
    SCOPED_TRACE(pair.name);
    std::string tag = "bed6" + std::to_string(n++);
    std::string bed6 = write_named_format(pair, "bed6", tag), text = write_format(pair, 1, tag);
    check("bed6 " + bed6 + " " + pair.first + " " + text);
    for (const std::string& path : {bed6, text}) std::remove(path.c_str());
  }
}

}  // namespace

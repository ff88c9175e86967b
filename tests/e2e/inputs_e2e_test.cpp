// Files as people have them: gzip-compressed (one member or bgzip's several), piped,
// redirected to standard input ("-"), given as process substitutions; files of other formats;
// and the small faults of hand-made FASTA (letters before the first header, empty header
// lines, a byte-order mark).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::data_path;
using vesk_test::example_path;
using vesk_test::read_file;
using vesk_test::run_result;
using vesk_test::run_shell;
using vesk_test::run_vesk;
using vesk_test::run_vesk_with_input;

// Wraps a path in single quotes so that the shell takes it as one word, blanks and dollar signs
// included. Nothing inside is escaped, so the path itself must hold no single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Standard error without what depends on timing (time lines, progress dots) and without the
// file names of the report, which name the files as they were given.
std::string comparable_err(const std::string& err) {
  // Works line by line on text already freed of its time lines, so two runs of the same comparison
  // give equal strings however long they took and however their files were named.
  std::istringstream in(vesk_test::without_time_lines(err));
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    // Progress dots can stand before the text of a line, so only the leading ones are cut. A line
    // that is empty or all dots has no other character, gives npos and is dropped whole.
    const std::size_t text = line.find_first_not_of('.');
    if (text == std::string::npos) continue;
    line = line.substr(text);
    if (line.find("DNA file : \"") != std::string::npos) {
      // Removes the name with both of its quotes: in DNA file : "a.fa" the quotes stand at 11 and
      // 16, so 16 - 11 + 1 = 6 characters go. The rest of the line stays and is still compared.
      const std::size_t open = line.find('"');
      line.erase(open, line.find('"', open + 1) - open + 1);
    }
    kept += line + "\n";
  }
  return kept;
}

// Binary mode and an explicit size write the bytes as they are, zero bytes included. The stream
// closes on return, so the file is complete before a run reads it.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One way of handing over the same two files. A row fills either args, with input if needed, or
// shell; an empty shell is what selects run_vesk_with_input.
struct input_way {
  const char* name;
  std::vector<std::string> args;  // for run_vesk; empty when `shell` is used
  // Holds the path of the file to redirect from, not the text itself.
  std::string input;              // standard input of run_vesk
  std::string shell;              // a bash command line
};

// For each format, one run on the plain files sets the expected result, and every row of the table
// must reproduce its status, output and comparable report.
TEST(InputsE2e, CompressedAndPipedInputsGiveTheOutputOfThePlainFiles) {
  const std::string dwv = example_path("dwv.fasta"), vdv1 = example_path("vdv1.fasta");
  const std::string dwv_gz = data_path("input/dwv.fasta.gz"), vdv1_bgzf = data_path("input/vdv1_two_members.fasta.gz");
  for (const char* format : {"1", "5"}) {
    SCOPED_TRACE(std::string("-d ") + format);
    const run_result plain = run_vesk({"-d", format, dwv, vdv1});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Two empty outputs would compare equal and prove nothing, so the reference run has to print
    // something.
    ASSERT_FALSE(plain.out.empty());
    const std::string d = std::string(" -d ") + format + " ";
    // The shell rows leave "$VESK" for the shell to expand, and the last one uses <( ), which
    // needs bash rather than a plain POSIX shell. Each row keeps dwv first and vdv1 second, since
    // swapping them would change the output.
    const input_way ways[] = {
        {"gzip file first", {"-d", format, dwv_gz, vdv1}, "", ""},
        {"bgzip file of two members second", {"-d", format, dwv, vdv1_bgzf}, "", ""},
        {"both compressed", {"-d", format, dwv_gz, vdv1_bgzf}, "", ""},
        {"first from standard input redirected from a file", {"-d", format, "-", vdv1}, dwv, ""},
        {"second from standard input, gzip", {"-d", format, dwv, "-"}, vdv1_bgzf, ""},
        {"first from a pipe", {}, "", "cat " + quoted(dwv) + " | \"$VESK\"" + d + "- " + quoted(vdv1)},
        {"gzip through a pipe", {}, "", "cat " + quoted(dwv_gz) + " | \"$VESK\"" + d + "- " + quoted(vdv1)},
        {"/dev/stdin from a pipe", {}, "", "cat " + quoted(dwv) + " | \"$VESK\"" + d + "/dev/stdin " + quoted(vdv1)},
        {"both from process substitutions", {}, "",
         "\"$VESK\"" + d + "<(cat " + quoted(dwv) + ") <(gzip -dc " + quoted(vdv1_bgzf) + ")"},
    };
    for (const input_way& w : ways) {
      SCOPED_TRACE(w.name);
      const run_result r = w.shell.empty() ? run_vesk_with_input(w.args, w.input) : run_shell(w.shell);
      EXPECT_EQ(r.status, 0) << r.err;
      // Compared inside EXPECT_TRUE, so a failure prints one short message instead of two whole
      // outputs.
      EXPECT_TRUE(r.out == plain.out) << "standard output differs";
      // The reports name the files as given, for example "-" in place of a path, so they can only
      // be equal once comparable_err has removed the names.
      EXPECT_EQ(comparable_err(r.err), comparable_err(plain.err));
    }
  }
}

// With a single argument the file serves as both sides of the comparison. A pipe cannot be read a
// second time, so equal output shows that one reading supplied both.
TEST(InputsE2e, OneFileFromStandardInputIsComparedWithItself) {
  const std::string lambda = data_path("search/lambda_virus.fasta");
  const run_result plain = run_vesk({"-d", "3", lambda});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const run_result piped = run_shell("cat " + quoted(lambda) + " | \"$VESK\" -d 3 -");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == plain.out);
  EXPECT_EQ(comparable_err(piped.err), comparable_err(plain.err));
}

TEST(InputsE2e, OneStreamCannotBeBothFiles) {
  const std::string dwv = example_path("dwv.fasta");
  struct stream_case {
    const char* name;
    std::string shell;
    std::string message;
  };
  // The same stream is reached once under one name given twice and once under two different names.
  // The second case cannot be caught by comparing the arguments as text, and it has a message of
  // its own.
  const stream_case cases[] = {
      {"- twice", "cat " + quoted(dwv) + " | \"$VESK\" - -",
       "** ERROR:\n  \"-\" names standard input for both files, which can be read only once: give one of them as a "
       "file name\n"},
      {"- and /dev/stdin", "cat " + quoted(dwv) + " | \"$VESK\" - /dev/stdin",
       "** ERROR:\n  files \"-\" and \"/dev/stdin\" are one stream, which can be read only once: give one of them as "
       "a file name\n"},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result r = run_shell(c.shell);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Only the beginning is compared, because the usage text is expected as well. If the report is
    // shorter than the message, substr returns what there is and the check fails without throwing.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    EXPECT_NE(r.err.find("*  usage:"), std::string::npos);
  }
}

TEST(InputsE2e, RagoutExampleGenomesAreReadAsTheyCome) {
  const std::string references = data_path("../../bench/work/ragout/usr/share/doc/ragout/examples/H.Pylori/references/");
  const std::string dwv = example_path("dwv.fasta");
  for (const char* genome : {"G27.fasta.gz", "SJM180.fasta.gz"}) {
    SCOPED_TRACE(genome);
    const std::string packed = references + genome;
    struct stat st;
    // The skip returns from the whole test, not just from this round of the loop, so a missing
    // first genome leaves the second untried.
    if (::stat(packed.c_str(), &st) != 0)
      GTEST_SKIP() << "the genomes of ragout-examples are not in bench/work (bench/fetch_genomes.sh fetches them)";
    // The genome's own name is part of the path, so the two rounds write different files, such as
    // one ending in G27.fasta.gz.fasta.
    const std::string plain = ::testing::TempDir() + "vesk_inputs_e2e_" + genome + ".fasta";
    ASSERT_EQ(run_shell("gzip -dc " + quoted(packed) + " > " + quoted(plain)).status, 0);
    // The genome on either side of a small virus, so that the runs stay short.
    for (bool genome_first : {false, true}) {
      SCOPED_TRACE(genome_first ? "genome first" : "genome second");
      const std::vector<std::string> as_it_comes =
          genome_first ? std::vector<std::string>{"-d", "3", packed, dwv} : std::vector<std::string>{"-d", "3", dwv, packed};
      const std::vector<std::string> decompressed =
          genome_first ? std::vector<std::string>{"-d", "3", plain, dwv} : std::vector<std::string>{"-d", "3", dwv, plain};
      // Both runs keep the same order of files, so the only difference between them is whether the
      // genome is compressed.
      const run_result a = run_vesk(as_it_comes), b = run_vesk(decompressed);
      EXPECT_EQ(a.status, 0) << a.err;
      EXPECT_TRUE(a.out == b.out);
      EXPECT_EQ(comparable_err(a.err), comparable_err(b.err));
    }
    // Removed only after both orders have run, since each of them reads the decompressed copy.
    std::remove(plain.c_str());
  }
}

TEST(InputsE2e, FilesOfOtherFormatsGetOneErrorLine) {
  const std::string dir = ::testing::TempDir();
  struct format_case {
    const char* name;
    std::string bytes;
    std::string what;  // the part of the message after the file name
  };
  // The xz and zstd rows pass a length (16 and 9) because their bytes include zeros, at which a
  // string built from a bare literal ends; the bzip2 row does end there, after 14 bytes. The xz
  // literal is split after \xFD because the 7 that follows would otherwise be read as another
  // hexadecimal digit.
  const format_case cases[] = {
      {"genome.fa.xz", std::string("\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46\x02\x00\x21\x01", 16),
       " is compressed with xz; vesk reads FASTA, plain or gzip-compressed: decompress it first, for example: xz -dc"},
      {"genome.fa.bz2", "BZh91AY&SY\x4e\x61\x3b\x9a\x00\x00",
       " is compressed with bzip2; vesk reads FASTA, plain or gzip-compressed: decompress it first, for example: "
       "bzip2 -dc"},
      {"genome.fa.zst", std::string("\x28\xB5\x2F\xFD\x24\x0E\x71\x00\x00", 9),
       " is compressed with zstd; vesk reads FASTA, plain or gzip-compressed: decompress it first, for example: "
       "zstd -dc"},
      {"reads.fastq", "@read_1 length=8\nACGTACGT\n+\nIIIIIIII\n@read_2\nTTTT\n+\nIIII\n",
       " is FASTQ (its first line starts with '@'); vesk reads FASTA: convert it first"},
      {"virus.gb", "LOCUS       NC_004830              10140 bp    RNA     linear   VRL 08-APR-2010\n"
                   "DEFINITION  Deformed wing virus, complete genome.\nORIGIN\n        1 cgatttatgc\n//\n",
       " is a GenBank flat file (its first line starts with LOCUS); vesk reads FASTA: convert it first"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "vesk_inputs_e2e_" + c.name;
    write_bytes(path, c.bytes);
    const run_result r = run_vesk({path, example_path("vdv1.fasta")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The expected text includes the path exactly as it was passed. Whatever follows it on the
    // line is left unchecked.
    const std::string start = "* Error : file \"" + path + "\"" + c.what;
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    // The first newline must also be the last character, which means exactly one line. For an
    // empty report both sides would be npos and agree, so that case is left to the comparison
    // above.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    std::remove(path.c_str());
  }
}

TEST(InputsE2e, LettersBeforeTheFirstHeaderAreCountedWithOneWarning) {
  const std::string path = data_path("input/letters_before_header.fasta");
  const run_result r = run_vesk({"-d", "3", path, example_path("vdv1.fasta")});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string warning = "* Warning : \"12 letters stand before the first header line of " + path +
                              ": they belong to no record but count in the composition\" \n";
  const std::size_t at = r.err.find(warning);
  EXPECT_NE(at, std::string::npos) << r.err;
  // Searching again from one character past the first match finds a second copy if there is one.
  // If the first search failed, at + 1 wraps to 0 and this check passes, leaving the failure to
  // the one before.
  EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "warned once";
  // The letters stay out of the records: 1200 letters in one chunk.
  EXPECT_NE(r.err.find("1 chunk(s), (overall size : 1200 bp"), std::string::npos) << r.err;
}

TEST(InputsE2e, EmptyHeaderLinesNameTheirRecordsByNumber) {
  const std::string path = data_path("input/empty_headers.fasta");
  struct naming_case {
    const char* format;
    std::string shown;   // a piece of the output that names the first record
    std::string second;  // one that names the second
  };
  // The newlines and tabs around the names pin them to their place: a leading newline means the
  // name starts a line, and tabs on both sides mean it fills a whole column. The bed6 row has no
  // leading newline for the first record, so it also matches on the very first line of output.
  const naming_case cases[] = {{"bed", "\ntrack name=\"unnamed_1\"", "\nunnamed_2\t"},
                               {"psl", "track name=\"unnamed_1\"", "\tunnamed_2\t1200\t"},
                               {"bed6", "unnamed_1\t", "\nunnamed_2\t"},
                               {"sam", "\nunnamed_1\t0\t", "\nunnamed_2\t"}};
  for (const naming_case& c : cases) {
    SCOPED_TRACE(c.format);
    const run_result r = run_vesk({"--format", c.format, path, example_path("vdv1.fasta")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    // No record line begins with an empty column.
    EXPECT_EQ(r.out.find("\n\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.second), std::string::npos) << r.out;
  }
  // Compared with itself, the records are also the second file's: SAM names them in @SQ.
  const run_result self = run_vesk({"--format", "sam", path});
  ASSERT_EQ(self.status, 0) << self.err;
  // One string covers both lines, so the records must follow each other directly, in file order,
  // each with its length of 1200.
  EXPECT_NE(self.out.find("@SQ\tSN:unnamed_1\tLN:1200\n@SQ\tSN:unnamed_2\tLN:1200\n"), std::string::npos) << self.out;
}

TEST(InputsE2e, AByteOrderMarkIsSkipped) {
  const std::string marked = data_path("input/byte_order_mark.fasta");
  const std::string text = read_file(marked);
  // Makes sure the data file still starts with the three bytes of the UTF-8 mark. Without them,
  // substr(3) below would cut into the header and the two runs would no longer differ by the mark
  // alone.
  ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  const std::string unmarked = ::testing::TempDir() + "vesk_inputs_e2e_unmarked.fasta";
  write_bytes(unmarked, text.substr(3));
  const run_result with_mark = run_vesk({marked, example_path("vdv1.fasta")});
  const run_result without = run_vesk({unmarked, example_path("vdv1.fasta")});
  EXPECT_EQ(with_mark.status, 0) << with_mark.err;
  // Guards the comparison that follows: if neither run printed anything, the outputs would be
  // equal without showing that the records were read.
  ASSERT_FALSE(without.out.empty());
  EXPECT_TRUE(with_mark.out == without.out);
  EXPECT_EQ(comparable_err(with_mark.err), comparable_err(without.err));
  std::remove(unmarked.c_str());
}

}  // namespace

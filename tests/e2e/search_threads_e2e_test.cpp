// Whole searches from the command line: what the virus pair and the lambda genome give on each
// strand, with one and several chunks, and that the output never depends on thread timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/generated.h"
#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

// One line of the light tabular format (-d 3): 1-based positions, lengths, strand.
struct light_row {
  long q_start, q_end, s_start, s_end, q_len, s_len;
  char strand;
};

std::vector<light_row> light_rows(const std::string& out) {
  std::vector<light_row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    light_row r{};
    f >> r.q_start >> r.q_end >> r.s_start >> r.s_end >> r.q_len >> r.s_len >> r.strand;
    rows.push_back(r);
  }
  return rows;
}

std::string dwv() { return example_path("dwv.fasta"); }
std::string vdv() { return example_path("vdv1.fasta"); }
std::string lambda() { return data_path("search/lambda_virus.fasta"); }

TEST(search, VirusPairFindsItsLongForwardSimilarity) {
  run_result r = run_vesk({"-d", "3", dwv(), vdv()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<light_row> rows = light_rows(r.out);
  ASSERT_FALSE(rows.empty());
  // The two genomes are colinear relatives: the best alignment is on the forward strand and
  // spans most of both.
  long longest = 0;
  char strand = '?';
  for (const light_row& row : rows)
    if (row.q_len > longest) {
      longest = row.q_len;
      strand = row.strand;
    }
  EXPECT_GT(longest, 5000);
  EXPECT_EQ(strand, 'f');
  EXPECT_EQ(r.out.substr(0, 2), "# ");
  EXPECT_NE(r.err.find("  # align. detected  =   f:"), std::string::npos);
}

TEST(search, StrandSelection) {
  struct strand_case {
    const char* option;
    bool forward, reverse;
  };
  for (strand_case c : {strand_case{"0", true, false}, strand_case{"1", false, true},
                        strand_case{"2", true, true}}) {
    SCOPED_TRACE(std::string("-r ") + c.option);
    run_result r = run_vesk({"-d", "3", "-r", c.option, lambda(), dwv()});
    ASSERT_EQ(r.status, 0) << r.err;
    bool seen_f = false, seen_r = false;
    for (const light_row& row : light_rows(r.out)) {
      seen_f |= row.strand == 'f';
      seen_r |= row.strand == 'r';
    }
    EXPECT_EQ(seen_f, c.forward);
    EXPECT_EQ(seen_r, c.reverse);
  }
}

TEST(search, VirusPairOnBothStrandsFindsEachStrandsShare) {
  run_result forward = run_vesk({"-d", "3", "-r", "0", dwv(), vdv()});
  run_result both = run_vesk({"-d", "3", dwv(), vdv()});
  ASSERT_EQ(forward.status, 0);
  ASSERT_EQ(both.status, 0);
  std::vector<light_row> f_rows = light_rows(forward.out), b_rows = light_rows(both.out);
  int b_forward = 0;
  for (const light_row& row : b_rows) b_forward += row.strand == 'f';
  EXPECT_EQ(b_forward, static_cast<int>(f_rows.size()));
}

TEST(search, SelfComparisonKeepsEachPairOnceAndNeverTheIdentity) {
  run_result r = run_vesk({"-d", "3", lambda()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const light_row& row : light_rows(r.out)) {
    // Forward pairs have their first copy before the second; no alignment of a region with
    // itself is reported.
    if (row.strand == 'f') {
      EXPECT_LT(row.q_start, row.s_start);
    }
    EXPECT_FALSE(row.strand == 'f' && row.q_start == row.s_start && row.q_end == row.s_end);
  }
  EXPECT_NE(r.err.find("the -S 0 parameter enumerates all the first file chunks"), std::string::npos);
}

TEST(search, SelectedChunkPrintsTheProgressStepsInOrder) {
  run_result r = run_vesk({"-S", "1", "-d", "0", lambda(), dwv()});
  ASSERT_EQ(r.status, 0) << r.err;
  const char* steps[] = {"\n\n grouping   ....  ", "finished\n", " filtering   ...  ", "finished\n",
                         " sorting   .....  ", "finished\n"};
  std::size_t at = 0;
  for (const char* step : steps) {
    std::size_t found = r.err.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing " << step;
    at = found + std::string(step).size();
  }
  EXPECT_EQ(r.err.find("the -S 0 parameter"), std::string::npos);
  // One strand pair of counters only with a selected chunk.
  std::size_t first_block = r.err.find("# keys removed");
  EXPECT_EQ(r.err.find("# keys removed", first_block + 1), std::string::npos);
}

TEST(search, MultiRecordFirstFileSearchesEveryChunk) {
  run_result r = run_vesk({"-d", "2", data_path("search/dwv_halves.fasta"), vdv()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("dwv_first_half\t"), std::string::npos);
  EXPECT_NE(r.out.find("dwv_second_half\t"), std::string::npos);
  // Grouped by first-file chunk (default sort): every first-half line precedes every second-half line.
  EXPECT_LT(r.out.rfind("dwv_first_half\t"), r.out.find("dwv_second_half\t"));
}

TEST(search, TwoRunsGiveTheSameBytes) {
  struct run_case {
    std::vector<std::string> args;
  };
  for (const run_case& c : {run_case{{"-d", "1", lambda()}}, run_case{{"-d", "5", dwv(), vdv()}},
                            run_case{{"-c", "1", "-d", "2", lambda(), dwv()}}}) {
    SCOPED_TRACE(c.args.back());
    run_result a = run_vesk(c.args), b = run_vesk(c.args);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(without_time_lines(a.err), without_time_lines(b.err));
  }
}

TEST(search, ChunkTooSmallToBeIndexed) {
  run_result r = run_vesk({"-p", "######----------", data_path("search/short.fasta"), dwv()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\" is too small to be indexed, please change the seed with the -p ##-# parameter\n"),
            std::string::npos);
}


// A file of several records compared with itself: each record meets itself as it would alone
// in its file, never as the identity nor with each repeat twice, and two distinct records
// meet as two files would make them meet.

struct fasta_record {
  std::string text;  // header and sequence lines
  long letters = 0;
};

std::vector<fasta_record> fasta_records(const std::string& text) {
  std::vector<fasta_record> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '>') records.emplace_back();
    records.back().text += line + "\n";
    if (line[0] != '>') records.back().letters += static_cast<long>(line.size());
  }
  return records;
}

std::string write_temp_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + "vesk_search_" + name;
  std::ofstream(path) << text;
  return path;
}

// The -d 2 lines of one pair of records (same or distinct), without their E-value when asked:
// the E-value counts the whole second file, which differs between the runs compared.
std::vector<std::string> tabular_lines(const std::string& out, bool same_records, bool with_evalue) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
    if (fields.size() != 12 || (fields[0] == fields[1]) != same_records) continue;
    if (!with_evalue) fields.erase(fields.begin() + 10);
    std::string kept;
    for (const std::string& field : fields) kept += field + "\t";
    lines.push_back(kept);
  }
  return lines;
}

TEST(search, RecordOfASelfComparedFileMeetsItselfAsWhenAlone) {
  const std::string file = data_path("search/dwv_halves.fasta");
  const std::vector<fasta_record> records = fasta_records(read_file(file));
  ASSERT_EQ(records.size(), 2u);
  const long file_letters = records[0].letters + records[1].letters;
  // The scoring fixed on both sides (composition rescale and lambda would follow each file's
  // letters), and the E-value limit scaled with the second sequence, so that both runs keep
  // the same score threshold.
  const std::vector<std::string> fixed = {"-d", "2", "-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5",
                                          "-L", "0.21,0.1"};
  // The default seeds find this file's hits through the index of the second sequence; a light
  // seed scans every window.
  const std::vector<std::vector<std::string>> seed_choices = {{}, {"-p", "#######"}};
  for (const std::vector<std::string>& seeds : seed_choices)
    for (std::size_t k = 0; k < records.size(); ++k) {
      SCOPED_TRACE("record " + std::to_string(k + 1) + (seeds.empty() ? "" : " " + seeds[1]));
      std::vector<std::string> alone_args = fixed, in_file_args = fixed;
      alone_args.insert(alone_args.end(), seeds.begin(), seeds.end());
      in_file_args.insert(in_file_args.end(), seeds.begin(), seeds.end());
      alone_args.insert(alone_args.end(), {"-E", "10", write_temp_file("record.fasta", records[k].text)});
      std::ostringstream scaled;
      scaled << std::setprecision(17) << 10.0 * static_cast<double>(file_letters) / static_cast<double>(records[k].letters);
      in_file_args.insert(in_file_args.end(), {"-S", std::to_string(k + 1), "-E", scaled.str(), file});

      const run_result alone = run_vesk(alone_args);
      const run_result in_file = run_vesk(in_file_args);
      ASSERT_EQ(alone.status, 0) << alone.err;
      ASSERT_EQ(in_file.status, 0) << in_file.err;
      const std::vector<std::string> expected = tabular_lines(alone.out, true, false);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(tabular_lines(in_file.out, true, false), expected);
    }
}

TEST(search, DistinctRecordsOfASelfComparedFileMeetAsFromTwoFiles) {
  struct cross_case {
    std::string file;
    std::vector<std::string> options;
  };
  const std::vector<cross_case> cases = {
      {data_path("search/dwv_halves.fasta"), {}},
      {data_path("search/dwv_halves.fasta"), {"-p", "#######", "-E", "1000"}},
      {data_path("pylori/g27_three_records.fasta"), {}},
  };
  for (const cross_case& c : cases) {
    std::string trace = c.file;
    for (const std::string& o : c.options) trace += " " + o;
    SCOPED_TRACE(trace);
    const std::string copy = write_temp_file("copy.fasta", read_file(c.file));
    std::vector<std::string> self_args = {"-d", "2"};
    self_args.insert(self_args.end(), c.options.begin(), c.options.end());
    std::vector<std::string> two_files_args = self_args;
    self_args.push_back(c.file);
    two_files_args.insert(two_files_args.end(), {c.file, copy});
    const run_result self = run_vesk(self_args);
    const run_result two_files = run_vesk(two_files_args);
    ASSERT_EQ(self.status, 0) << self.err;
    ASSERT_EQ(two_files.status, 0) << two_files.err;
    const std::vector<std::string> expected = tabular_lines(two_files.out, false, true);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(tabular_lines(self.out, false, true), expected);
  }
}

// Many threads print their progress dots at once; the messages between them (the -O warnings
// of each chunk, the progress steps of a selected chunk) still stand on lines of their own,
// and the dots add up to what one thread prints.
TEST(search, ProgressDotsStayOnLinesOfTheirOwnWithManyThreads) {
  const std::string records = data_path("pylori/g27_three_records.fasta");
  const std::string slice = data_path("pylori/sjm180_slice.fasta");
  const std::vector<std::vector<std::string>> cases = {
      {"-O", "7", "-d", "0", records, slice},
      {"-S", "2", "-O", "20", "-d", "0", records, slice},
      {"-d", "0", records},
  };
  auto text_lines = [](const std::string& err) {
    std::vector<std::string> kept;
    std::istringstream in(without_time_lines(err));
    for (std::string line; std::getline(in, line);) {
      const std::size_t text = line.find_first_not_of('.');
      if (text != std::string::npos) kept.push_back(line.substr(text));
    }
    return kept;
  };
  auto dots = [](const std::string& err) {
    std::size_t n = 0;
    for (char c : err) n += c == '.';
    return n;
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    std::vector<std::string> one = args, many = args;
    one.insert(one.begin(), {"--threads", "1"});
    many.insert(many.begin(), {"--threads", "8"});
    const run_result serial = run_vesk(one);
    const run_result threaded = run_vesk(many);
    ASSERT_EQ(serial.status, 0) << serial.err;
    ASSERT_EQ(threaded.status, 0) << threaded.err;
    EXPECT_EQ(dots(without_time_lines(threaded.err)), dots(without_time_lines(serial.err)));
    // Dots only ever start a line, and what follows them is the serial run's text line for line.
    EXPECT_EQ(text_lines(threaded.err), text_lines(serial.err));
    std::istringstream lines(threaded.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line[0] != '.') continue;
      EXPECT_EQ(line.find_first_not_of('.'), std::string::npos) << "a message after dots: " << line;
    }
    EXPECT_EQ(threaded.out, serial.out);
  }
}

// With threads to spare a long scan has its hits looked up by other threads, and its closed
// chains assembled by several: on every variant of the scan (two files, a file against itself
// on either strand, single hits) the bytes are those of one thread.
TEST(search, SpareThreadsLeaveEveryScanAsOneThreadMakesIt) {
  const std::string slice = data_path("pylori/g27_slice.fasta");
  const std::vector<std::vector<std::string>> cases = {
      {"-p", "#######", "-d", "3", lambda(), slice},  // every window of the second file scanned
      {"-c", "1", "-p", "########", "-d", "0", slice, lambda()},
      {"-d", "1", lambda()},
      {"-r", "1", "-c", "1", "-d", "3", slice},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> one = args;
    one.insert(one.begin(), {"--threads", "1"});
    const run_result serial = run_vesk(one);
    ASSERT_EQ(serial.status, 0) << serial.err;
    for (const char* threads : {"6", "15"}) {
      SCOPED_TRACE(threads);
      std::vector<std::string> many = args;
      many.insert(many.begin(), {"--threads", threads});
      const run_result threaded = run_vesk(many);
      ASSERT_EQ(threaded.status, 0) << threaded.err;
      EXPECT_EQ(threaded.out, serial.out);
    }
  }
}

// Records of half a megabase or more are searched one after the other when that lets each
// have its strands' neighbour search shared by bands (many threads): the bytes stay those of
// one thread, also where -O binds across the records and a later one depends on the counts of
// those before.
TEST(search, LongRecordsSearchedAloneGiveTheBytesOfOneThread) {
  scratch_folder dir;
  std::mt19937 rng(2027);
  const std::string first_a = random_letters(rng, 600000), first_b = random_letters(rng, 540000);
  // The second file: copies of pieces of both records, a few letters changed, between random
  // letters; one copy reversed and complemented, for the reverse strand.
  std::string second;
  auto copy_of = [&rng](const std::string& from, std::size_t at, std::size_t length) {
    std::string piece = from.substr(at, length);
    for (char& c : piece)
      if (rng() % 12 == 0) c = "ACGT"[rng() % 4];
    return piece;
  };
  for (std::size_t at : {1000u, 250000u, 590000u}) second += random_letters(rng, 3000) + copy_of(first_a, at, 4000);
  for (std::size_t at : {20000u, 400000u}) second += random_letters(rng, 3000) + copy_of(first_b, at, 5000);
  std::string reversed = copy_of(first_a, 300000, 6000);
  std::reverse(reversed.begin(), reversed.end());
  for (char& c : reversed) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  second += random_letters(rng, 2000) + reversed + random_letters(rng, 20000);
  write_file(dir / "first.fasta", vesk_test::fasta_record("a", first_a) + vesk_test::fasta_record("b", first_b));
  write_file(dir / "second.fasta", vesk_test::fasta_record("s", second));

  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{{"-d", "2"}, {"-d", "3", "-O", "2"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {dir / "first.fasta", dir / "second.fasta"});
    std::vector<std::string> one = args;
    one.insert(one.begin(), {"--threads", "1"});
    const run_result serial = run_vesk(one);
    ASSERT_EQ(serial.status, 0) << serial.err;
    if (options[1] == "2") {
      ASSERT_GE(tabular_alignments(serial.out).size(), 6u) << serial.out;
    }
    for (const char* threads : {"4", "15", "16"}) {
      SCOPED_TRACE(std::string(options[1]) + " with --threads " + threads);
      std::vector<std::string> many = args;
      many.insert(many.begin(), {"--threads", threads});
      const run_result threaded = run_vesk(many);
      ASSERT_EQ(threaded.status, 0) << threaded.err;
      EXPECT_EQ(threaded.out, serial.out);
      EXPECT_EQ(normalised_err(threaded.err), normalised_err(serial.err));
    }
  }
}

}  // namespace
}  // namespace vesk_test

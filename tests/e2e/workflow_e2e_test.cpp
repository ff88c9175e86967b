// The Snakemake workflow of workflow/ as a user runs it, on small real genomes: in mode pairs
// every per-pair output must be the bytes of the single vesk run of that pair, and the gathered
// table the single runs' summaries; in mode shards the merge of three record ranges must be the
// bytes of the single run over the whole file, for the default sort code and for one that sorts
// across records; the Slurm profile's dry run must show every job with what it asks of the
// cluster. Snakemake starts slowly, so each mode runs once and is checked on all its outputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

std::string workflow_dir() { return std::string(VESK_TEST_DATA) + "/../../workflow"; }

bool have(const std::string& command) {
  return run_shell("command -v " + command + " >/dev/null 2>&1").status == 0;
}

// A fresh folder of this process alone, where snakemake keeps its state and writes results.
std::string work_folder(const std::string& name) {
  const std::string path = ::testing::TempDir() + "workflow_e2e_" + std::to_string(::getpid()) + "_" + name;
  EXPECT_EQ(run_shell("rm -rf '" + path + "' && mkdir -p '" + path + "'").status, 0);
  return path;
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

run_result snakemake(const std::string& folder, const std::string& arguments) {
  return run_shell("cd '" + folder + "' && snakemake -s '" + workflow_dir() + "/Snakefile' --configfile config.yaml " +
                   arguments + " 2>&1");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The columns after the first two of the last line of a --summary table: the whole files'.
std::string whole_file_columns(const std::string& table) {
  const std::string last = lines_of(table).back();
  return last.substr(last.find('\t', last.find('\t') + 1) + 1);
}

struct genome {
  std::string name, path;
};

const std::vector<genome>& four_genomes() {
  static const std::vector<genome> g = {{"aureus_col_slice", data_path("regroup/aureus_col_slice.fasta")},
                                        {"dwv", example_path("dwv.fasta")},
                                        {"lambda_virus", data_path("search/lambda_virus.fasta")},
                                        {"vdv1_two_members", data_path("input/vdv1_two_members.fasta.gz")}};
  return g;
}

std::string pairs_config(const std::string& extra) {
  std::string genomes;
  for (const genome& g : four_genomes()) genomes += (genomes.empty() ? "" : ", ") + g.path;
  return std::string("vesk: ") + VESK_BINARY + "\nmode: pairs\noutdir: results\nformats: [full, tabular, sam, paf]\n" +
         "genomes: [" + genomes + "]\ndotplots: true\n" + extra;
}

TEST(workflow, PairsGiveTheSingleRunsOutputsAndTheirSummaries) {
  if (!have("snakemake")) GTEST_SKIP() << "snakemake is not installed (Debian package snakemake)";
  const std::string folder = work_folder("pairs");
  write_file(folder + "/config.yaml", pairs_config("threads: 1\n"));
  const run_result run = snakemake(folder, "--cores 2 -q");
  ASSERT_EQ(run.status, 0) << run.out;

  const std::vector<genome>& g = four_genomes();
  std::vector<std::string> expected_table = {
      "first_genome\tsecond_genome\tfirst_length\tsecond_length\tfirst_aligned\tsecond_aligned\tfirst_covered\t"
      "second_covered\tidentity\talignments"};
  // Every pair once, the name first in sort order as the first file (the list is sorted).
  for (std::size_t i = 0; i < g.size(); ++i) {
    for (std::size_t j = i + 1; j < g.size(); ++j) {
      const std::string pair = g[i].name + "__" + g[j].name;
      const std::string base = folder + "/results/pairs/" + pair + "/" + pair;
      for (const std::string format : {"full", "tabular", "sam", "paf"}) {
        SCOPED_TRACE(pair + "." + format);
        const run_result single = run_vesk({"--format", format, g[i].path, g[j].path});
        ASSERT_EQ(single.status, 0);
        EXPECT_TRUE(read_file(base + "." + format) == single.out) << "not the single run's bytes";
      }
      const std::string summary = folder + "/" + pair + ".single.tsv";
      ASSERT_EQ(run_vesk({"--quiet", "--summary", summary, g[i].path, g[j].path}).status, 0);
      EXPECT_EQ(read_file(base + ".summary.tsv"), read_file(summary)) << pair;
      expected_table.push_back(g[i].name + "\t" + g[j].name + "\t" + whole_file_columns(read_file(summary)));
      EXPECT_NE(read_file(base + ".svg").find("\n<svg xmlns="), std::string::npos) << "the dot plot of " << pair;
      EXPECT_NE(read_file(folder + "/results/logs/pairs/" + pair + ".log").find("\n* Statistical parameters\n"), std::string::npos)
          << "the search's reports are kept in its log";
      EXPECT_NE(access((folder + "/results/pairs/" + pair + "/search.shard").c_str(), F_OK), 0)
          << "the shard is removed once rendered";
    }
  }
  EXPECT_EQ(lines_of(read_file(folder + "/results/summary.tsv")), expected_table);
  // The heat map: one cell per ordered pair of different genomes in each panel; the two
  // viruses of one species cover each other almost wholly.
  const std::string heatmap = read_file(folder + "/results/heatmap.svg");
  std::size_t cells = 0;
  for (std::size_t at = heatmap.find("<rect x="); at != std::string::npos; at = heatmap.find("<rect x=", at + 1)) ++cells;
  EXPECT_EQ(cells, 2u * 16u);
  EXPECT_NE(heatmap.find("<title>dwv / vdv1_two_members</title>"), std::string::npos);
  EXPECT_NE(heatmap.find(">1.00</text>"), std::string::npos);
  EXPECT_NE(heatmap.find(">83.1</text>"), std::string::npos) << "the identity of the two viruses";
}

TEST(workflow, ShardsMergeIntoTheSingleRunsBytes) {
  if (!have("snakemake")) GTEST_SKIP() << "snakemake is not installed (Debian package snakemake)";
  const std::string first = data_path("pylori/g27_three_records.fasta"), second = data_path("pylori/sjm180_slice.fasta");
  // The default order, and one that sorts all records again at the end (by position on the
  // second file within groups of both records).
  for (const std::string sort : {"", "-s 86"}) {
    SCOPED_TRACE("options: " + sort);
    const std::string folder = work_folder(sort.empty() ? "shards_default" : "shards_86");
    write_file(folder + "/config.yaml", std::string("vesk: ") + VESK_BINARY +
                                            "\nmode: shards\noutdir: results\nformats: [full, tabular, sam, bed]\n"
                                            "options: \"" + sort + "\"\nfirst: " + first + "\nsecond: " + second +
                                            "\nshards: 3\nthreads: 1\n");
    const run_result run = snakemake(folder, "--cores 2 -q");
    ASSERT_EQ(run.status, 0) << run.out;
    // Three records of 23000, 28000 and 29000 letters: one range each.
    EXPECT_EQ(read_file(folder + "/results/shards/g27_three_records__sjm180_slice/ranges.txt"), "1-1\n2-2\n3-3\n");
    for (const std::string format : {"full", "tabular", "sam", "bed"}) {
      SCOPED_TRACE(format);
      std::vector<std::string> args;
      if (!sort.empty()) args = {"-s", "86"};
      args.insert(args.end(), {"--format", format, first, second});
      const run_result single = run_vesk(args);
      ASSERT_EQ(single.status, 0);
      ASSERT_GT(single.out.size(), 1000u);
      EXPECT_TRUE(read_file(folder + "/results/g27_three_records__sjm180_slice." + format) == single.out)
          << "not the single run's bytes";
    }
  }
}

// A stand-in for a vesk built before --threads: its usage text does not list the option (and
// it would refuse it); everything else is the real binary's.
std::string vesk_without_threads(const std::string& folder) {
  const std::string path = folder + "/vesk_without_threads";
  write_file(path, std::string("#!/bin/bash\nif [ \"$1\" = -h ]; then '") + VESK_BINARY +
                       "' -h 2>&1 | grep -v -e '--threads' -e 'the cores this process may use' >&2; exit 0; fi\n"
                       "exec '" + VESK_BINARY + "' \"$@\"\n");
  EXPECT_EQ(run_shell("chmod +x '" + path + "'").status, 0);
  return path;
}

TEST(workflow, TheSlurmProfilesDryRunShowsEverySubmission) {
  if (!have("snakemake")) GTEST_SKIP() << "snakemake is not installed (Debian package snakemake)";
  const std::string folder = work_folder("slurm");
  // vesk as it is, which is given the job's threads, and a vesk built before --threads, which
  // runs each search on its own default threads.
  const std::string older = vesk_without_threads(folder);
  ASSERT_NE(run_vesk({"-h"}).err.find("--threads"), std::string::npos);
  for (const bool with_threads : {false, true}) {
    SCOPED_TRACE(with_threads ? "a vesk with --threads" : "a vesk without --threads");
    std::string config = pairs_config("threads: 3\nmem_mb: 2500\nruntime: 45\n");
    if (!with_threads) config += std::string("vesk: ") + older + "\n";
    write_file(folder + "/config.yaml", config);
    const run_result run = snakemake(folder, "--profile '" + workflow_dir() + "/profiles/slurm' -n");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = lines_of(run.out);
    int searches = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] != "rule compare_pair:") continue;
      ++searches;
      std::string block;
      std::size_t command = i + 1;
      for (; command < lines.size() && !lines[command].empty(); ++command) block += lines[command] + "\n";
      SCOPED_TRACE(block);
      EXPECT_NE(block.find("    resources: mem_mb=2500,"), std::string::npos);
      EXPECT_NE(block.find(", runtime=45"), std::string::npos);
      // The job's commands follow the block: strict mode, then the search.
      ASSERT_LT(command + 2, lines.size());
      const std::string search = lines[command + 2];
      EXPECT_NE(search.find(" --format shard -o results/pairs/"), std::string::npos) << search;
      // (A dry run shows the threads scaled down to the local cores; the submission itself
      // asks for the rule's, as the next test shows.)
      EXPECT_EQ(search.find(" --threads ") != std::string::npos, with_threads) << search;
    }
    EXPECT_EQ(searches, 6) << run.out;
    // The small steps run where snakemake runs; only the searches are submitted.
    EXPECT_NE(run.out.find("\nlocalrule gather_summaries:\n"), std::string::npos) << run.out;
  }
}

// With references, every genome is compared with every reference, the genome as first file.
TEST(workflow, QueriesAgainstReferencesMakeEveryCrossPair) {
  if (!have("snakemake")) GTEST_SKIP() << "snakemake is not installed (Debian package snakemake)";
  const std::string folder = work_folder("references");
  write_file(folder + "/config.yaml", std::string("vesk: ") + VESK_BINARY + "\nmode: pairs\ngenomes: [" +
                                          example_path("dwv.fasta") + ", " + data_path("search/lambda_virus.fasta") +
                                          "]\nreferences: [" + example_path("vdv1.fasta") + ", " +
                                          data_path("regroup/aureus_col_slice.fasta") + "]\n");
  const run_result run = snakemake(folder, "-n --cores 1");
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::string> pairs;
  for (const std::string& line : lines_of(run.out))
    if (line.rfind("    wildcards: first=", 0) == 0) pairs.push_back(line.substr(21));
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::string>{"dwv, second=aureus_col_slice", "dwv, second=vdv1",
                                             "lambda_virus, second=aureus_col_slice", "lambda_virus, second=vdv1"}));
}

// The heat map of queries against references: one row per query, one column per reference; a
// pair without alignments has a grey identity cell without a figure.
TEST(workflow, TheHeatMapOfQueriesAgainstReferences) {
  const std::string folder = work_folder("heatmap");
  write_file(folder + "/summary.tsv",
             "first_genome\tsecond_genome\tfirst_length\tsecond_length\tfirst_aligned\tsecond_aligned\tfirst_covered\t"
             "second_covered\tidentity\talignments\n"
             "q1\tr1\t100\t200\t50\t60\t0.5000\t0.3000\t90.00\t3\n"
             "q1\tr2\t100\t300\t0\t0\t0.0000\t0.0000\t0.00\t0\n"
             "q2\tr1\t400\t200\t400\t200\t1.0000\t1.0000\t99.50\t1\n"
             "q2\tr2\t400\t300\t40\t30\t0.1000\t0.1000\t70.00\t2\n");
  const run_result r = run_shell("cd '" + workflow_dir() + "/lib' && python3 -c 'import vesk_workflow as w; " +
                                 "w.heatmap_svg(\"" + folder + "/summary.tsv\", \"" + folder + "/map.svg\", False)'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(folder + "/map.svg");
  std::size_t cells = 0;
  for (std::size_t at = svg.find("<rect x="); at != std::string::npos; at = svg.find("<rect x=", at + 1)) ++cells;
  EXPECT_EQ(cells, 2u * 4u);
  struct cell_case {
    const char* text;
    bool present;
  };
  for (const cell_case& c : {cell_case{">0.50</text>", true}, {">1.00</text>", true}, {">0.00</text>", true},
                             {">90.0</text>", true}, {">99.5</text>", true}, {">70.0</text>", true},
                             {">0.0</text>", false}, {"<title>q2 / r1</title>", true}, {"<title>r1 / q2</title>", false},
                             {"identity (%), 70.0 to 100", true}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(svg.find(c.text) != std::string::npos, c.present);
  }
  EXPECT_NE(svg.find("fill=\"#eeeeee\" stroke=\"#999999\"><title>q1 / r2</title>"), std::string::npos)
      << "no identity without alignments";
  if (have("rsvg-convert")) {
    EXPECT_EQ(run_shell("rsvg-convert '" + folder + "/map.svg' -o '" + folder + "/map.png'").status, 0);
  }
}

// What the profile submits: a stand-in sbatch records its arguments and runs the job script
// at once, as a node would.
TEST(workflow, TheSlurmProfileSubmitsEachSearchWithItsResources) {
  if (!have("snakemake")) GTEST_SKIP() << "snakemake is not installed (Debian package snakemake)";
  const std::string folder = work_folder("slurm_run");
  write_file(folder + "/config.yaml", std::string("vesk: ") + VESK_BINARY + "\nmode: pairs\noutdir: results\n" +
                                          "formats: [tabular]\ngenomes: [" + example_path("dwv.fasta") + ", " +
                                          example_path("vdv1.fasta") + "]\nthreads: 3\nmem_mb: 2500\nruntime: 45\n");
  ASSERT_EQ(run_shell("mkdir -p '" + folder + "/bin'").status, 0);
  write_file(folder + "/bin/sbatch",
             "#!/bin/bash\necho \"sbatch $*\" >> '" + folder + "/submissions.txt'\n"
             "bash \"${@: -1}\" > /dev/null 2>&1\necho '4242;main'\n");
  // The job has ended when sbatch returns; the profile's status script asks sacct.
  write_file(folder + "/bin/sacct", "#!/bin/bash\necho \"sacct $*\" >> '" + folder + "/status.txt'\necho COMPLETED\n");
  ASSERT_EQ(run_shell("chmod +x '" + folder + "/bin/sbatch' '" + folder + "/bin/sacct'").status, 0);
  const run_result run = run_shell("cd '" + folder + "' && PATH='" + folder + "/bin':\"$PATH\" snakemake -s '" +
                                   workflow_dir() + "/Snakefile' --configfile config.yaml --profile '" + workflow_dir() +
                                   "/profiles/slurm' --latency-wait 5 2>&1");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> submissions = lines_of(read_file(folder + "/submissions.txt"));
  ASSERT_EQ(submissions.size(), 1u) << "one search; the gathering runs where snakemake runs";
  const std::string& s = submissions[0];
  EXPECT_EQ(s.rfind("sbatch --parsable --job-name=vesk.compare_pair.", 0), 0u) << s;
  EXPECT_NE(s.find(" --cpus-per-task=3 --mem=2500M --time=45 --output=logs/slurm/compare_pair."), std::string::npos) << s;
  EXPECT_NE(run.out.find("vesk --threads 3 "), std::string::npos) << "the job's threads, not scaled down";
  EXPECT_NE(read_file(folder + "/status.txt").find("sacct -j 4242 "), std::string::npos) << "the job's state was asked";
  const run_result single = run_vesk({"--format", "tabular", example_path("dwv.fasta"), example_path("vdv1.fasta")});
  EXPECT_EQ(read_file(folder + "/results/pairs/dwv__vdv1/dwv__vdv1.tabular"), single.out);
  EXPECT_EQ(lines_of(read_file(folder + "/results/summary.tsv")).size(), 2u);
}

// The profile's status script: what Slurm says of a job, as Snakemake must read it.
TEST(workflow, TheSlurmStatusOfAJob) {
  const std::string folder = work_folder("status");
  ASSERT_EQ(run_shell("mkdir -p '" + folder + "/bin'").status, 0);
  struct status_case {
    const char* sacct;     // what sacct prints; "-" when it fails
    const char* scontrol;  // what scontrol prints; "-" when it fails
    const char* verdict;
  };
  const std::vector<status_case> cases = {
      {"COMPLETED", "-", "success"},
      {"RUNNING", "-", "running"},
      {"PENDING", "-", "running"},
      {"TIMEOUT", "-", "failed"},
      {"OUT_OF_MEMORY", "-", "failed"},
      {"CANCELLED by 1000", "-", "failed"},
      {"NODE_FAIL", "-", "failed"},
      {"", "JobId=4242 JobName=x JobState=RUNNING Reason=None", "running"},  // accounting not there yet
      {"-", "JobId=4242 JobState=FAILED Reason=NonZeroExitCode", "failed"},
      {"-", "-", "running"},  // nothing known: ask again later rather than fail a running job
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(std::string(c.sacct) + " / " + c.scontrol);
    auto stub = [&](const char* name, const char* text) {
      write_file(folder + "/bin/" + name,
                 std::string(text) == "-" ? "#!/bin/bash\nexit 1\n"
                                          : "#!/bin/bash\necho \"$*\" > '" + folder + "/" + name + ".args'\nprintf '%s\\n' '" +
                                                text + "'\n");
    };
    stub("sacct", c.sacct);
    stub("scontrol", c.scontrol);
    const run_result r = run_shell("chmod +x '" + folder + "/bin/'* && PATH='" + folder + "/bin':\"$PATH\" '" +
                                   workflow_dir() + "/profiles/slurm/status.py' '4242;main'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.verdict) + "\n");
    if (std::string(c.sacct) != "-") {
      EXPECT_EQ(read_file(folder + "/sacct.args"), "-j 4242 -X --noheader --parsable2 --format=State\n");
    }
  }
}

// The split of the first file: contiguous ranges covering every record once, balanced by
// letters, never more ranges than records, never an empty range.
TEST(workflow, RangesOfAboutEqualLetterCount) {
  struct range_case {
    const char* lengths;
    int parts;
    const char* ranges;
  };
  const std::vector<range_case> cases = {
      {"[23000, 28000, 29000]", 3, "1-1 2-2 3-3"},
      {"[23000, 28000, 29000]", 2, "1-2 3-3"},
      {"[23000, 28000, 29000]", 1, "1-3"},
      {"[5, 5]", 4, "1-1 2-2"},
      {"[100]", 3, "1-1"},
      {"[1, 1, 1, 1, 1, 1, 1, 1]", 4, "1-2 3-4 5-6 7-8"},
      {"[1000, 1, 1, 1, 1, 1]", 2, "1-1 2-6"},
      {"[1, 1, 1, 1, 1, 1000]", 2, "1-5 6-6"},
      {"[1, 1, 1, 1, 1, 1000]", 3, "1-4 5-5 6-6"},
      {"[10, 20, 30, 40, 50, 60, 70, 80, 90, 100]", 3, "1-6 7-8 9-10"},
  };
  for (const range_case& c : cases) {
    SCOPED_TRACE(std::string(c.lengths) + " in " + std::to_string(c.parts));
    const run_result r = run_shell("cd '" + workflow_dir() + "/lib' && python3 -c 'import vesk_workflow as w; " +
                                   "print(\" \".join(f\"{a}-{b}\" for a, b in w.balanced_ranges(" + c.lengths + ", " +
                                   std::to_string(c.parts) + ")))'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.ranges) + "\n");
  }
}

// The record lengths that balance the ranges count records as vesk does: '>', '#' and ':'
// start a record, a record without letters takes no number, gzip is read too.
TEST(workflow, RecordLengthsAsVeskNumbersTheRecords) {
  const std::string folder = work_folder("records");
  write_file(folder + "/mixed.fa",
             ">one first\nACGTACGTAC\nGTACGT\n>empty\n#two\nacgtnacgtnacgtnac\n\n:three\nACGTACGTACGTACGTACGT\n");
  ASSERT_EQ(run_shell("gzip -c '" + folder + "/mixed.fa' > '" + folder + "/mixed.fa.gz'").status, 0);
  write_file(folder + "/headerless.fa", "ACGTACGT\nAC\n");
  struct record_case {
    std::string file, expected;
  };
  for (const record_case& c : {record_case{folder + "/mixed.fa", "[('one', 16), ('two', 17), ('three', 20)]"},
                               record_case{folder + "/mixed.fa.gz", "[('one', 16), ('two', 17), ('three', 20)]"},
                               record_case{folder + "/headerless.fa", "[('headerless', 10)]"}}) {
    SCOPED_TRACE(c.file);
    const run_result r = run_shell("cd '" + workflow_dir() + "/lib' && python3 -c 'import vesk_workflow as w; " +
                                   "print(w.record_lengths(\"" + c.file + "\"))'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected + "\n");
  }
  // And vesk agrees on the count: three records.
  const run_result vesk = run_vesk({"-d", "0", folder + "/mixed.fa", example_path("dwv.fasta")});
  EXPECT_NE(vesk.err.find(", 3 chunk(s),"), std::string::npos) << vesk.err;
}

}  // namespace
}  // namespace vesk_test

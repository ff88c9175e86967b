// Whole runs pinned by the SHA-256 of what they print: every format, both strands, self
// comparisons, several records on either side, -S, -c 1, a binding -O and several sort codes,
// on the viruses, lambda and slices of two S. aureus and two H. pylori genomes, each with
// the default number of threads and with several given ones. A change that
// is meant to leave the output alone (layout, speed, threads) must leave every digest as it is;
// a change that alters an output on purpose updates its line in tests/data/digests/runs.tsv.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"
#include "support/sha256.h"

namespace vesk_test {
namespace {

struct digest_case {
  std::string name;
  std::string out_sha256;
  std::string err_sha256;
  std::vector<std::string> args;
};

// runs.tsv: name, digest of standard output, digest of the normalised standard error, then
// the arguments separated by blanks, with paths relative to the project's top folder.
std::vector<digest_case> read_cases() {
  std::vector<digest_case> cases;
  std::istringstream in(read_file(data_path("digests/runs.tsv")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    digest_case c;
    std::string args;
    std::getline(fields, c.name, '\t');
    std::getline(fields, c.out_sha256, '\t');
    std::getline(fields, c.err_sha256, '\t');
    std::getline(fields, args);
    std::istringstream words(args);
    for (std::string w; words >> w;) c.args.push_back(w);
    cases.push_back(c);
  }
  return cases;
}

// Standard error as far as it does not depend on timing: without the time lines, the progress
// dots (a message of another thread may land anywhere among them) and the empty lines around
// them. Every warning, step message and report line stays.
std::string top_folder() { return data_path("../.."); }

// Every pinned run, with the default number of threads ("") and with --threads N: the bytes
// may not depend on how the work is spread.
class digests : public testing::TestWithParam<std::string> {};

TEST_P(digests, EveryPinnedRunPrintsTheSameBytes) {
  const std::vector<digest_case> cases = read_cases();
  ASSERT_FALSE(cases.empty());
  for (const digest_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    if (!GetParam().empty()) args.insert(args.begin(), {"--threads", GetParam()});
    const run_result r = run_vesk(args, top_folder());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sha256_hex(r.out), c.out_sha256) << "standard output changed";
    EXPECT_EQ(sha256_hex(normalised_err(r.err)), c.err_sha256) << "standard error changed:\n"
                                                                << normalised_err(r.err);
  }
}

// Under ThreadSanitizer every run takes several times longer: one thread, a few and many.
// With 16 a runner of a long chunk has threads enough to share its neighbour search out to
// bands, whatever the machine's cores.
#if defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(threads, digests, testing::Values("", "1", "3", "8", "16"));
#else
INSTANTIATE_TEST_SUITE_P(threads, digests, testing::Values("", "1", "2", "3", "8", "16"));
#endif

}  // namespace
}  // namespace vesk_test

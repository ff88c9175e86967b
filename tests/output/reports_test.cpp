// The two closing reports, checked byte for byte against hand-made expected texts for the
// four shapes they take: one file over all chunks, one selected chunk, two files, and the
// single-hit criterion (with lambda and K given).
#include "output/reports.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/feature.h"
#include "core/params.h"

namespace vesk {
namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(VESK_TEST_DATA) + "/cli/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing fixture " << name;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::int64_t ticks(double seconds) { return static_cast<std::int64_t>(seconds * CLOCKS_PER_SEC); }

// Distinct values in every counter, so that a field read in place of another shows; one count
// beyond 32 bits; times whose shares must be truncated (19.99...% prints 19).
void fill_forward(feature& f) {
  f.keys_removed = 11;
  f.single_hits = 1234567;
  f.single_hit_tests = 21;
  f.single_hit_exts = 22;
  f.chains_built = 31;
  f.align_tested = 41;
  f.align_detected = 51;
  f.grouping_tests = 61;
  f.align_linked = 71;
  f.align_postpros = 81;
  f.time_preproc = ticks(1.5);
  f.time_chain = ticks(3.25);
  f.time_align = ticks(0.5);
  f.time_postproc = ticks(0.75);
}

void fill_reverse(feature& f) {
  f.keys_removed = 12;
  f.single_hits = 12345678901;
  f.single_hit_tests = 23;
  f.single_hit_exts = 24;
  f.chains_built = 32;
  f.align_tested = 42;
  f.align_detected = 52;
  f.grouping_tests = 62;
  f.align_linked = 72;
  f.align_postpros = 82;
  f.time_preproc = ticks(0.5);
  f.time_chain = ticks(2.0);
  f.time_align = ticks(1.25);
  f.time_postproc = ticks(0.25);
}

class ReportsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A matrix block unlike the costs: the report must print the cells, not the costs.
    const int block[4][4] = {{4, -4, -3, -5}, {-4, 6, -4, -3}, {-3, -4, 6, -4}, {-5, -3, -4, 4}};
    set_matrix(block);
    p.gp_file[0] = "genome.fa";
    p.gp_file[1] = "other.fa";
    v.gv_nb_files = 1;
    v.gv_nbchunks1 = v.gv_nbchunks2 = 3;
    v.gv_size1 = v.gv_size2 = 1000;
    v.gv_chunksize1 = {100, 400, 500};
    const double first[4] = {0.3, 0.2, 0.2, 0.3};
    for (int i = 0; i < 4; ++i) v.gv_freq[0][i] = v.gv_freq[1][i] = first[i];
    p.gp_lambda = 0.3375;
    p.gp_K = 0.1234;
    v.gv_rho = 42;
    v.gv_delta = 3;
    v.gv_time = 7;
    for (int i = 0; i < 4; ++i) {
      features_[i] = std::make_unique<feature>();
      v.gv_feature[i] = features_[i].get();
    }
    fill_forward(*features_[0]);
    fill_reverse(*features_[1]);
  }

  void set_matrix(const int block[4][4]) {
    for (int r = 0; r < 32; ++r) {
      rows_[r] = cells_[r];
      for (int c = 0; c < 32; ++c) cells_[r][c] = r < 4 && c < 4 ? block[r][c] : -99;
    }
    p.gp_matrix = rows_;
  }

  std::string both_reports() const {
    testing::internal::CaptureStderr();
    parameter_report(p, v);
    statistics_report(p, v);
    return testing::internal::GetCapturedStderr();
  }

  parameter_record p;
  run_state_record v;
  std::unique_ptr<feature> features_[4];

 private:
  int cells_[32][32] = {};
  int* rows_[32] = {};
};

TEST_F(ReportsTest, OneFileAllChunksPrintsTheOverallSizeAndAnIdleSecondBlock) {
  EXPECT_EQ(both_reports(), read_fixture("report_one_file_all_chunks.txt"));
}

TEST_F(ReportsTest, SelectedChunkGivesItsOwnSizeTheWholeFileGcAndOneBlock) {
  p.gp_select_chunk = 3;
  v.gv_nbchunks1 = v.gv_nbchunks2 = 4;
  v.gv_chunksize1 = {100, 200, 300, 400};
  EXPECT_EQ(both_reports(), read_fixture("report_selected_chunk.txt"));
}

TEST_F(ReportsTest, TwoFilesNameBothWithTheirOwnSizesAndGc) {
  v.gv_nb_files = 2;
  v.gv_nbchunks2 = 2;
  v.gv_size2 = 500;
  const double second[4] = {0.2, 0.25, 0.3, 0.25};
  for (int i = 0; i < 4; ++i) v.gv_freq[1][i] = second[i];
  EXPECT_EQ(both_reports(), read_fixture("report_two_files.txt"));
}

TEST_F(ReportsTest, SingleHitCriterionAddsItsCountersAndRenamesTheChainTime) {
  p.gp_hit_criterion = 1;
  p.gp_select_chunk = 1;
  p.gp_motif_count = 3;
  const char* patterns[3] = {"#@#", "##-#", "###--###"};
  const int weights[3] = {5, 6, 12}, spans[3] = {3, 4, 8};
  for (int i = 0; i < 3; ++i) {
    p.gp_motif[i] = patterns[i];
    p.gp_motif_bitweight[i] = weights[i];
    p.gp_motif_span[i] = spans[i];
  }
  const int costs[4] = {3, -3, -3, -3};
  for (int i = 0; i < 4; ++i) p.gp_costs[i] = costs[i];
  const int block[4][4] = {{3, -3, -3, -3}, {-3, 3, -3, -3}, {-3, -3, 3, -3}, {-3, -3, -3, 3}};
  set_matrix(block);
  p.gp_gap_open = -10;
  p.gp_gap_extend = -2;
  p.gp_xdrop = 40;
  p.gp_mutation_pct = 12;
  p.gp_indel_pct = 4;
  p.gp_alpha_pct = 9;
  // As -L 0.00001,0.1 leaves them.
  p.gp_lambda = 1e-5;
  p.gp_K = 0.1;
  v.gv_rho = 5;
  v.gv_delta = 1;
  v.gv_time = 123;
  EXPECT_EQ(both_reports(), read_fixture("report_single_hit_given_lambda.txt"));
}

// The driver always creates the four records, but a report must not depend on the idle pair
// being there.
TEST_F(ReportsTest, MissingIdleRecordsReadAsZeros) {
  v.gv_feature[2] = v.gv_feature[3] = nullptr;
  EXPECT_EQ(both_reports(), read_fixture("report_one_file_all_chunks.txt"));
}

}  // namespace
}  // namespace vesk

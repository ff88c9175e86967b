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
    saved_gp_ = gp;
    saved_nb_files_ = gv.gv_nb_files;
    saved_nbchunks_[0] = gv.gv_nbchunks1;
    saved_nbchunks_[1] = gv.gv_nbchunks2;
    saved_sizes_[0] = gv.gv_size1;
    saved_sizes_[1] = gv.gv_size2;
    saved_chunksize1_ = gv.gv_chunksize1;
    for (int f = 0; f < 2; ++f)
      for (int i = 0; i < 4; ++i) saved_freq_[f][i] = gv.gv_freq[f][i];
    saved_rho_ = gv.gv_rho;
    saved_delta_ = gv.gv_delta;
    saved_time_ = gv.gv_time;
    for (int i = 0; i < 4; ++i) saved_features_[i] = gv.gv_feature[i];

    // A matrix block unlike the costs: the report must print the cells, not the costs.
    const int block[4][4] = {{4, -4, -3, -5}, {-4, 6, -4, -3}, {-3, -4, 6, -4}, {-5, -3, -4, 4}};
    set_matrix(block);
    gp.gp_file[0] = "genome.fa";
    gp.gp_file[1] = "other.fa";
    gv.gv_nb_files = 1;
    gv.gv_nbchunks1 = gv.gv_nbchunks2 = 3;
    gv.gv_size1 = gv.gv_size2 = 1000;
    gv.gv_chunksize1 = {100, 400, 500};
    const double first[4] = {0.3, 0.2, 0.2, 0.3};
    for (int i = 0; i < 4; ++i) gv.gv_freq[0][i] = gv.gv_freq[1][i] = first[i];
    gp.gp_lambda = 0.3375;
    gp.gp_K = 0.1234;
    gv.gv_rho = 42;
    gv.gv_delta = 3;
    gv.gv_time = 7;
    for (int i = 0; i < 4; ++i) {
      features_[i] = std::make_unique<feature>();
      gv.gv_feature[i] = features_[i].get();
    }
    fill_forward(*features_[0]);
    fill_reverse(*features_[1]);
  }

  void TearDown() override {
    gp = saved_gp_;
    gv.gv_nb_files = saved_nb_files_;
    gv.gv_nbchunks1 = saved_nbchunks_[0];
    gv.gv_nbchunks2 = saved_nbchunks_[1];
    gv.gv_size1 = saved_sizes_[0];
    gv.gv_size2 = saved_sizes_[1];
    gv.gv_chunksize1 = saved_chunksize1_;
    for (int f = 0; f < 2; ++f)
      for (int i = 0; i < 4; ++i) gv.gv_freq[f][i] = saved_freq_[f][i];
    gv.gv_rho = saved_rho_;
    gv.gv_delta = saved_delta_;
    gv.gv_time = saved_time_;
    for (int i = 0; i < 4; ++i) gv.gv_feature[i] = saved_features_[i];
  }

  void set_matrix(const int block[4][4]) {
    for (int r = 0; r < 32; ++r) {
      rows_[r] = cells_[r];
      for (int c = 0; c < 32; ++c) cells_[r][c] = r < 4 && c < 4 ? block[r][c] : -99;
    }
    gp.gp_matrix = rows_;
  }

  static std::string both_reports() {
    testing::internal::CaptureStderr();
    parameter_report();
    statistics_report();
    return testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<feature> features_[4];

 private:
  int cells_[32][32] = {};
  int* rows_[32] = {};
  parameter_record saved_gp_;
  int saved_nb_files_ = 0;
  int saved_nbchunks_[2] = {};
  int saved_sizes_[2] = {};
  std::vector<int> saved_chunksize1_;
  double saved_freq_[2][4] = {};
  int saved_rho_ = 0, saved_delta_ = 0;
  long long saved_time_ = 0;
  feature* saved_features_[4] = {};
};

TEST_F(ReportsTest, OneFileAllChunksPrintsTheOverallSizeAndAnIdleSecondBlock) {
  EXPECT_EQ(both_reports(), read_fixture("report_one_file_all_chunks.txt"));
}

TEST_F(ReportsTest, SelectedChunkGivesItsOwnSizeTheWholeFileGcAndOneBlock) {
  gp.gp_select_chunk = 3;
  gv.gv_nbchunks1 = gv.gv_nbchunks2 = 4;
  gv.gv_chunksize1 = {100, 200, 300, 400};
  EXPECT_EQ(both_reports(), read_fixture("report_selected_chunk.txt"));
}

TEST_F(ReportsTest, TwoFilesNameBothWithTheirOwnSizesAndGc) {
  gv.gv_nb_files = 2;
  gv.gv_nbchunks2 = 2;
  gv.gv_size2 = 500;
  const double second[4] = {0.2, 0.25, 0.3, 0.25};
  for (int i = 0; i < 4; ++i) gv.gv_freq[1][i] = second[i];
  EXPECT_EQ(both_reports(), read_fixture("report_two_files.txt"));
}

TEST_F(ReportsTest, SingleHitCriterionAddsItsCountersAndRenamesTheChainTime) {
  gp.gp_hit_criterion = 1;
  gp.gp_select_chunk = 1;
  gp.gp_motif_count = 3;
  const char* patterns[3] = {"#@#", "##-#", "###--###"};
  const int weights[3] = {5, 6, 12}, spans[3] = {3, 4, 8};
  for (int i = 0; i < 3; ++i) {
    gp.gp_motif[i] = patterns[i];
    gp.gp_motif_bitweight[i] = weights[i];
    gp.gp_motif_span[i] = spans[i];
  }
  const int costs[4] = {3, -3, -3, -3};
  for (int i = 0; i < 4; ++i) gp.gp_costs[i] = costs[i];
  const int block[4][4] = {{3, -3, -3, -3}, {-3, 3, -3, -3}, {-3, -3, 3, -3}, {-3, -3, -3, 3}};
  set_matrix(block);
  gp.gp_gap_open = -10;
  gp.gp_gap_extend = -2;
  gp.gp_xdrop = 40;
  gp.gp_mutation_pct = 12;
  gp.gp_indel_pct = 4;
  gp.gp_alpha_pct = 9;
  // As -L 0.00001,0.1 leaves them.
  gp.gp_lambda = 1e-5;
  gp.gp_K = 0.1;
  gv.gv_rho = 5;
  gv.gv_delta = 1;
  gv.gv_time = 123;
  EXPECT_EQ(both_reports(), read_fixture("report_single_hit_given_lambda.txt"));
}

// The driver always creates the four records, but a report must not depend on the idle pair
// being there.
TEST_F(ReportsTest, MissingIdleRecordsReadAsZeros) {
  gv.gv_feature[2] = gv.gv_feature[3] = nullptr;
  EXPECT_EQ(both_reports(), read_fixture("report_one_file_all_chunks.txt"));
}

}  // namespace
}  // namespace vesk

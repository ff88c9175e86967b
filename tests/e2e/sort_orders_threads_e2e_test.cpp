// The orders that -s promises, as a user reads them in the tabular output: by score, by
// position on either file, by entropy, and grouped by first- and second-file chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace vesk_test {
namespace {

// One line of the BLAST-like format (-d 2).
struct blast_row {
  std::string query, subject;
  long q_start, q_end, s_start, s_end;
  double bits;
};

std::vector<blast_row> blast_rows(const std::string& out) {
  std::vector<blast_row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() != 12) {
      ADD_FAILURE() << "not 12 columns: " << line;
      continue;
    }
    rows.push_back({f[0], f[1], std::stol(f[6]), std::stol(f[7]), std::stol(f[8]), std::stol(f[9]),
                    std::stod(f[11])});
  }
  return rows;
}

std::vector<blast_row> run_sorted(const std::string& code, const std::string& first, const std::string& second) {
  run_result r = run_vesk({"-d", "2", "-s", code, first, second});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<blast_row> rows = blast_rows(r.out);
  EXPECT_GT(rows.size(), 3u) << "too few alignments to show an order";
  return rows;
}

std::string dwv() { return example_path("dwv.fasta"); }
std::string vdv() { return example_path("vdv1.fasta"); }
std::string query2() { return data_path("output/query_two_chunks.fasta"); }
std::string subject2() { return data_path("output/subject_two_chunks.fasta"); }

TEST(sort_orders, ScoreFirst) {
  std::vector<blast_row> rows = run_sorted("0", dwv(), vdv());
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].bits, rows[i].bits) << "row " << i;
}

TEST(sort_orders, PositionsOnTheFirstFile) {
  // Earlier ends on the forward strand of the first file first, whatever the strand.
  std::vector<blast_row> rows = run_sorted("4", dwv(), vdv());
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].q_end, rows[i].q_end) << "row " << i;
}

TEST(sort_orders, PositionsOnTheSecondFile) {
  std::vector<blast_row> rows = run_sorted("5", dwv(), vdv());
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_LE(std::min(rows[i - 1].s_start, rows[i - 1].s_end), std::min(rows[i].s_start, rows[i].s_end))
        << "row " << i;
}

TEST(sort_orders, Entropy) {
  run_result r = run_vesk({"-d", "1", "-s", "1", dwv(), vdv()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<long> keys;
  const std::string label = "| entropy : ";
  for (std::size_t at = r.out.find(label); at != std::string::npos; at = r.out.find(label, at + 1))
    keys.push_back(static_cast<long>(std::stof(r.out.substr(at + label.size())) * 1000.0f));
  ASSERT_GT(keys.size(), 3u);
  // The key is the entropy in thousandths of a bit.
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_GE(keys[i - 1], keys[i]) << "record " << i;
}

// The chunks of both files, as they appear in the output.
struct chunk_blocks {
  std::vector<std::string> order;  // "query|subject" of each block of consecutive rows
  std::map<std::string, double> best;
};

chunk_blocks blocks_of(const std::vector<blast_row>& rows) {
  chunk_blocks b;
  for (const blast_row& row : rows) {
    std::string key = row.query + "|" + row.subject;
    if (b.order.empty() || b.order.back() != key) b.order.push_back(key);
    if (!b.best.count(key) || b.best[key] < row.bits) b.best[key] = row.bits;
  }
  return b;
}

TEST(sort_orders, DefaultGroupsByFirstFileChunkThenSecondFileChunkByBestScore) {
  std::vector<blast_row> rows = run_sorted("70", query2(), subject2());
  chunk_blocks b = blocks_of(rows);
  // Every (query, subject) pair of chunks forms one block: no pair comes back later.
  std::map<std::string, int> seen;
  for (const std::string& key : b.order) EXPECT_EQ(seen[key]++, 0) << key << " split in two blocks";
  // First-file chunks in file order.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].query, rows[i].query) << "row " << i;
  // Within a first-file chunk, the second-file blocks by their best score; within a block, by score.
  for (std::size_t i = 1; i < b.order.size(); ++i) {
    std::string q0 = b.order[i - 1].substr(0, b.order[i - 1].find('|'));
    std::string q1 = b.order[i].substr(0, b.order[i].find('|'));
    if (q0 == q1) {
      EXPECT_GE(b.best[b.order[i - 1]], b.best[b.order[i]]) << b.order[i];
    }
  }
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (rows[i - 1].query == rows[i].query && rows[i - 1].subject == rows[i].subject) {
      EXPECT_GE(rows[i - 1].bits, rows[i].bits) << "row " << i;
    }
  EXPECT_GE(b.order.size(), 3u);
}

TEST(sort_orders, FirstFileChunkBlocksSortedByScoreWithin) {
  std::vector<blast_row> rows = run_sorted("10", query2(), subject2());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LE(rows[i - 1].query, rows[i].query) << "row " << i;
    if (rows[i - 1].query == rows[i].query) {
      EXPECT_GE(rows[i - 1].bits, rows[i].bits) << "row " << i;
    }
  }
}

TEST(sort_orders, SecondFileChunkFirstThenScore) {
  std::vector<blast_row> rows = run_sorted("20", query2(), subject2());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LE(rows[i - 1].subject, rows[i].subject) << "row " << i;
    if (rows[i - 1].subject == rows[i].subject) {
      EXPECT_GE(rows[i - 1].bits, rows[i].bits) << "row " << i;
    }
  }
}

}  // namespace
}  // namespace vesk_test

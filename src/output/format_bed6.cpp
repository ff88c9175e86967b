// BED6 on the first file, for bedtools and genome browsers: chrom, start and end on the forward
// strand (0-based, end excluded), the partner as name (second-file chunk and its span,
// 1-based and inclusive, as in samtools regions), a score of 0 to 1000 (the bit score,
// rounded and capped at 1000) and the strand of the first-file letters that align with the
// second file's forward strand.
#include <algorithm>
#include <cmath>

#include "output/formats.h"

namespace vesk {

namespace {

constexpr double max_bed_score = 1000.0;

void write_bed6(format_context& c, const record_view& r) {
  const MA& m = r.m;
  const int begin1 = m.reverse ? r.size1 - m.right1 : m.left1;
  const int end1 = m.reverse ? r.size1 - m.left1 : m.right1;
  const int score = static_cast<int>(std::lround(std::clamp(r.bitscore, 0.0, max_bed_score)));
  c.out.format("%s\t%d\t%d\t%s:%d-%d\t%d\t%c\n", r.name1.c_str(), begin1, end1, r.name2.c_str(), m.left2 + 1,
               m.right2, score, r.strand_sign);
}

}  // namespace

const output_format bed6_format{"bed6", -1, nullptr, write_bed6, nullptr, true};

}  // namespace vesk

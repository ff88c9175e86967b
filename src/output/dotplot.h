// The dot plot: every reported alignment drawn as a segment, the searched records of the first
// file along x and the second file along y (upwards), as an SVG picture.
//
// The plot area is the rectangle of class "frame": position p of the x axis (the records laid
// end to end, in file order) is at frame.x + p * frame.width / letters, and position q of the
// y axis at frame.y + frame.height - q * frame.height / letters. Forward alignments are the
// path of class "forward", reverse ones the path of class "reverse", each in its own colour.
#pragma once

#include <vector>

#include "output/overview.h"
#include "output/writer.h"

namespace vesk {

// The two colours, also named in the picture's legend.
inline constexpr const char* forward_colour = "#0072b2";
inline constexpr const char* reverse_colour = "#d55e00";

void write_dotplot(const overview_settings& s, const std::vector<reported_alignment>& alignments,
                   output_writer& out);

}  // namespace vesk

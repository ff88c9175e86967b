// A small PNG reader for the pictures that rsvg-convert draws: 8-bit RGB or RGBA, not
// interlaced, with the five row filters. Needs zlib.
#pragma once

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk_test {

// Turns the bytes of a PNG into a flat RGBA array that a test can probe pixel by pixel. read_png
// walks the chunks once, takes size and channel count from IHDR, joins the IDAT payloads, inflates
// them as one zlib stream, undoes the row filters from the top down and widens RGB to RGBA.
// Pictures outside the supported subset raise std::runtime_error.
struct rgba_image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGBA, row by row from the top

  // x must lie in 0..width-1 and y in 0..height-1. Pixel (2, 1) of a picture 10 wide starts at
  // byte (1 * 10 + 2) * 4 = 48.
  std::array<int, 4> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

// The step through unsigned char keeps bytes from 0x80 up from sign-extending into the higher
// ones. Bytes 00 00 01 2C give 300.
inline std::uint32_t png_big_endian(const std::string& b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

inline rgba_image read_png(const std::string& bytes) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  // Input shorter than eight bytes compares unequal too, so it stops here.
  if (bytes.compare(0, 8, signature, 8) != 0) throw std::runtime_error("not a PNG file");
  rgba_image image;
  int channels = 0;
  std::string compressed;
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = png_big_endian(bytes, at);
    const std::string type = bytes.substr(at + 4, 4);
    const std::size_t data = at + 8;
    // The length field counts the payload alone, without length, type and CRC.
    if (data + length > bytes.size()) throw std::runtime_error("cut PNG chunk " + type);
    if (type == "IHDR") {
      image.width = static_cast<int>(png_big_endian(bytes, data));
      image.height = static_cast<int>(png_big_endian(bytes, data + 4));
      const int depth = static_cast<unsigned char>(bytes[data + 8]);
      const int colour = static_cast<unsigned char>(bytes[data + 9]);
      const int interlace = static_cast<unsigned char>(bytes[data + 12]);
      // In PNG, colour type 2 is RGB and 6 is RGBA.
      if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
        throw std::runtime_error("only 8-bit RGB or RGBA PNG without interlace is read here");
      channels = colour == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // The zlib stream may be split between IDAT chunks at any byte, so the pieces are joined
      // before inflating.
      compressed.append(bytes, data, length);
    } else if (type == "IEND") {
      break;
    }
    // An IHDR at 8 has its 13 data bytes at 16, so the next chunk starts at 16 + 13 + 4 = 33.
    at = data + length + 4;  // the CRC
  }
  if (channels == 0) throw std::runtime_error("PNG without header");

  const std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(channels);
  // Each inflated row starts with its filter byte: 31 bytes for 10 RGB pixels.
  std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(image.height));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // uncompress sets raw_size to the bytes it produced, so too little data is caught by the
  // comparison.
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size())
    throw std::runtime_error("PNG data does not inflate to its size");

  // Undo the row filters: each byte was coded from the byte to its left (a), above (b) and
  // above-left (c).
  std::vector<std::uint8_t> rows(stride * static_cast<std::size_t>(image.height));
  // Top to bottom, because a row may need the finished row above it.
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[static_cast<std::size_t>(y) * (stride + 1)];
    const std::uint8_t* in = &raw[static_cast<std::size_t>(y) * (stride + 1) + 1];
    std::uint8_t* out = &rows[static_cast<std::size_t>(y) * stride];
    const std::uint8_t* up = y > 0 ? out - stride : nullptr;
    for (std::size_t i = 0; i < stride; ++i) {
      // Taken from out, not in: the prediction uses restored bytes, one whole pixel back.
      const int a = i >= static_cast<std::size_t>(channels) ? out[i - static_cast<std::size_t>(channels)] : 0;
      const int b = up ? up[i] : 0;
      const int c = up && i >= static_cast<std::size_t>(channels) ? up[i - static_cast<std::size_t>(channels)] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          // Paeth: the neighbour nearest to a + b - c, ties going to a, then b. With a=10, b=20,
          // c=12, p is 18, the distances are 8, 2 and 6, and b wins.
          predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw std::runtime_error("unknown PNG row filter");
      }
      // The sum wraps modulo 256, as the filter requires: 200 + 100 gives 44.
      out[i] = static_cast<std::uint8_t>(in[i] + predicted);
    }
  }
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  for (std::size_t p = 0; p < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height); ++p) {
    for (int k = 0; k < 3; ++k) image.pixels[p * 4 + static_cast<std::size_t>(k)] = rows[p * static_cast<std::size_t>(channels) + static_cast<std::size_t>(k)];
    // RGB pictures become fully opaque.
    image.pixels[p * 4 + 3] = channels == 4 ? rows[p * 4 + 3] : 255;
  }
  return image;
}

}  // namespace vesk_test

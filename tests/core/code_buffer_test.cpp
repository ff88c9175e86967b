/*
 * Checks a growable buffer of codes through its raw interface: space is reserved, filled through
 * the data pointer, and counted only once the size is set. Padding, shrinking and moving are then
 * judged by the contents, the capacity and the storage pointer, so that lost codes or a needless
 * copy show up.
 */
#include "core/code_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace vesk {
namespace {

std::vector<std::uint8_t> contents(const code_buffer& b) { return {b.begin(), b.end()}; }

// The reader writes into the capacity and then sets the size; the driver pads with resize.
TEST(code_buffer, growth_keeps_what_was_written_and_padding_fills) {
  code_buffer b;
  EXPECT_TRUE(b.empty());
  std::vector<std::uint8_t> written;
  for (std::size_t capacity : {std::size_t{3}, std::size_t{1} << 16, std::size_t{3} << 20}) {
    SCOPED_TRACE(capacity);
    ASSERT_TRUE(b.reserve(capacity));
    EXPECT_GE(b.capacity(), capacity);
    // Starting at the current size, the rounds extend the codes to 3, 65536 and 3145728, so
    // whatever an earlier round wrote has to survive the next reserve.
    for (std::size_t i = b.size(); i < capacity; ++i) {
      b.data()[i] = static_cast<std::uint8_t>(i * 7 % 32);
      written.push_back(b.data()[i]);
    }
    b.set_size(capacity);
    EXPECT_EQ(contents(b), written);
  }
  ASSERT_TRUE(b.resize(b.size() + 5, 6));
  written.insert(written.end(), 5, 6);
  EXPECT_EQ(contents(b), written);
  // Cutting to 4 adds no codes, so the fill value 9 must not appear.
  ASSERT_TRUE(b.resize(4, 9));
  EXPECT_EQ(contents(b), std::vector<std::uint8_t>(written.begin(), written.begin() + 4));
}

TEST(code_buffer, shrinking_gives_the_slack_back_and_keeps_the_codes) {
  code_buffer b;
  ASSERT_TRUE(b.reserve(1000));
  for (int i = 0; i < 10; ++i) b.data()[i] = static_cast<std::uint8_t>(i);
  b.set_size(10);
  b.shrink_to_fit();
  EXPECT_EQ(b.capacity(), 10u);
  EXPECT_EQ(contents(b), (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  b.set_size(0);
  b.shrink_to_fit();
  EXPECT_EQ(b.capacity(), 0u);
  EXPECT_EQ(b.data(), nullptr);
}

TEST(code_buffer, moving_hands_the_storage_over) {
  code_buffer a;
  ASSERT_TRUE(a.resize(3, 2));
  // Taken before the move, so that an equal pointer afterwards proves nothing was copied.
  const std::uint8_t* storage = a.data();
  code_buffer b(std::move(a));
  EXPECT_EQ(b.data(), storage);
  EXPECT_EQ(contents(b), (std::vector<std::uint8_t>{2, 2, 2}));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  code_buffer c;
  ASSERT_TRUE(c.resize(1, 0));
  c = std::move(b);
  EXPECT_EQ(c.data(), storage);
  EXPECT_EQ(b.capacity(), 0u);
}

}  // namespace
}  // namespace vesk

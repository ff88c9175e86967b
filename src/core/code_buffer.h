// A byte array of nucleotide codes that grows without copying: a reader that cannot learn
// the number of letters before it stores them (a pipe, a compressed file) appends to it, and
// the driver pads it once the file is read.
//
// It lives in malloc'd storage on purpose. A large block grows through realloc, which the C
// library serves by remapping its pages (mremap on Linux) rather than copying them, so a
// genome read in one pass never holds two copies of itself; capacity not yet written costs
// address space only. A std::vector would copy on every growth and hold old and new blocks
// at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

class code_buffer {
 public:
  code_buffer() = default;
  ~code_buffer();
  code_buffer(code_buffer&& other) noexcept;
  code_buffer& operator=(code_buffer&& other) noexcept;
  code_buffer(const code_buffer&) = delete;
  code_buffer& operator=(const code_buffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // Makes room for at least `n` codes; false when the memory cannot be had (the contents
  // stay as they were).
  [[nodiscard]] bool reserve(std::size_t n);
  // Sets the size; new codes take the value `fill`. False when the memory cannot be had.
  [[nodiscard]] bool resize(std::size_t n, std::uint8_t fill);
  // Sets the size without writing the codes: the caller has written data()[0 .. n) itself,
  // within the capacity.
  void set_size(std::size_t n) { size_ = n; }
  // Gives the capacity beyond the size back to the system.
  void shrink_to_fit();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vesk

#include "core/code_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/huge_pages.h"

namespace vesk {

code_buffer::~code_buffer() { std::free(data_); }

code_buffer::code_buffer(code_buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

code_buffer& code_buffer::operator=(code_buffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool code_buffer::reserve(std::size_t n) {
  if (n <= capacity_) return true;
  // realloc(nullptr, 0) may return null legitimately; an empty request never gets here.
  void* grown = std::realloc(data_, n);
  if (!grown) return false;
  data_ = static_cast<std::uint8_t*>(grown);
  capacity_ = n;
  // The assembly reads the letters of chains all over a genome.
  advise_huge_pages(data_, capacity_);
  return true;
}

bool code_buffer::resize(std::size_t n, std::uint8_t fill) {
  if (!reserve(n)) return false;
  if (n > size_) std::memset(data_ + size_, fill, n - size_);
  size_ = n;
  return true;
}

void code_buffer::shrink_to_fit() {
  if (size_ == capacity_) return;
  if (size_ == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  // Shrinking in place cannot fail on any common C library; when it does, keep the block.
  if (void* smaller = std::realloc(data_, size_)) {
    data_ = static_cast<std::uint8_t*>(smaller);
    capacity_ = size_;
  }
}

}  // namespace vesk

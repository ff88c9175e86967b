// Large tables read at random (the diagonal tables, the index of a chunk, the sequences) on
// pages of 2 MiB where the system offers them on request: with pages of 4 KiB, nearly every hit
// of a genome's scan would also miss the processor's table of page addresses.
#pragma once

#include <cstddef>
#include <vector>

namespace vesk {

// Asks for large pages for the whole 2 MiB pages inside [data, data + bytes). Only a hint: it
// changes nothing where the system has none or keeps them for explicit requests, and nothing
// for memory already touched.
void advise_huge_pages(void* data, std::size_t bytes);

// v.assign(n, value), the storage advised before it is first written.
template <class T>
void assign_on_huge_pages(std::vector<T>& v, std::size_t n, const T& value) {
  v.clear();
  v.reserve(n);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  v.assign(n, value);
}

// v.resize(n), storage grown for it advised before its new part is first written.
template <class T>
void resize_on_huge_pages(std::vector<T>& v, std::size_t n) {
  if (n > v.capacity()) {
    v.reserve(n);
    advise_huge_pages(v.data(), v.capacity() * sizeof(T));
  }
  v.resize(n);
}

}  // namespace vesk

// Which file a name or an open descriptor stands for, as the system knows it: two names are
// the same file (the same path, another path to it, a link, a hard link) exactly when their
// devices and inodes are equal. The run compares its outputs with its inputs this way.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {

struct file_identity {
  bool known = false;  // false for a name that does not exist, or an input held in memory
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Two known identities of one file.
inline bool same_file(const file_identity& a, const file_identity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

file_identity identity_of_descriptor(int fd);
// Follows links; unknown when nothing exists under the name.
file_identity identity_of_path(const std::string& name);

}  // namespace vesk

/*
 * Reduces a stat or fstat result to its device and inode; when the call fails, the default record
 * has known false, so same_file matches it with nothing, not even itself.
 */
#include "core/file_identity.h"

#include <sys/stat.h>

namespace vesk {

namespace {

file_identity from_status(const struct stat& status) {
  return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

file_identity identity_of_descriptor(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return {};
  return from_status(status);
}

file_identity identity_of_path(const std::string& name) {
  struct stat status;
  if (::stat(name.c_str(), &status) != 0) return {};
  return from_status(status);
}

}  // namespace vesk

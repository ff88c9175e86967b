/*
 * Opens an output file for writing unless it is one of the run's inputs. Files are compared by
 * identity, not by name: through the path in output_refusal, and on the open descriptor in
 * open_output_file, which empties a regular file only after that check passes.
 */
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/messages.h"

namespace vesk {

namespace {

std::string refusal_against(const char* option, const std::string& name, const file_identity& output,
                            const std::vector<input_file>& inputs) {
  std::string text;
  for (const input_file& input : inputs) {
    if (!same_file(output, input.identity)) continue;
    append_format(text, "* Error : the output file \"%s\" (%s) is the input file \"%s\": it would be overwritten\n",
                  name.c_str(), option, input.name.c_str());
    break;
  }
  return text;
}

}  // namespace

std::string output_refusal(const char* option, const std::string& name, const std::vector<input_file>& inputs) {
  return refusal_against(option, name, identity_of_path(name), inputs);
}

std::FILE* open_output_file(const char* option, const std::string& name, const std::vector<input_file>& inputs,
                            std::string& error) {
  error.clear();
  // O_TRUNC here would empty an input file before the identity check below could refuse it.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    append_format(error, "* Error : unable to create \"%s\": errno = %d \n", name.c_str(), errno);
    return nullptr;
  }
  error = refusal_against(option, name, identity_of_descriptor(fd), inputs);
  // Only a regular file is emptied: a terminal, a pipe or /dev/null takes the text as it comes.
  struct stat status;
  // A refusal already in error stops this chain before ftruncate, so a refused file keeps its
  // contents.
  if (error.empty() && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::ftruncate(fd, 0) != 0)
    append_format(error, "* Error : unable to empty \"%s\": errno = %d \n", name.c_str(), errno);
  std::FILE* stream = error.empty() ? ::fdopen(fd, "w") : nullptr;
  if (!stream) {
    // An empty error here means that fdopen failed; errno is read before close can change it.
    if (error.empty()) append_format(error, "* Error : unable to create \"%s\": errno = %d \n", name.c_str(), errno);
    ::close(fd);
  }
  return stream;
}

}  // namespace vesk

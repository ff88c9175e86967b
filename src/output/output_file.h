// The files a run writes besides standard output (-o, and every option that names a file to
// write). Such a file is opened only when the run is about to write it, once every check has
// passed: a refused option, a missing input or a failed search then leaves an existing file
// as it was. And it is never one of the inputs, under whatever name (the same path, another
// path to it, a link, a hard link): opening it would empty the file the run reads.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/file_identity.h"

namespace vesk {

struct input_file {
  std::string name;  // as given on the command line
  file_identity identity;
};

// The message refusing `name` as the file of `option` when it is one of `inputs`, or an empty
// text. Touches nothing: the check before the search, so that no work is lost to it.
std::string output_refusal(const char* option, const std::string& name, const std::vector<input_file>& inputs);

// Opens `name` for writing, creating it or emptying it, unless it is one of `inputs`. It is
// opened without emptying first, so that the comparison reads the very file that would be
// written, whatever happened to the names since the check. Returns null with the message in
// `error` when the file is refused or cannot be opened.
std::FILE* open_output_file(const char* option, const std::string& name, const std::vector<input_file>& inputs,
                            std::string& error);

}  // namespace vesk

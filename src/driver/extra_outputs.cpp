/*
 * Vets the names of two optional output files and later writes those files. The check works from
 * the parameter record and stops with a command-line error at the first unusable name. The writing
 * takes its paths from the settings and returns failures as text, so a failed dot plot does not
 * keep the summary from being written. In both stages an empty path means the file was not asked
 * for.
 */
#include "driver/extra_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/messages.h"
#include "driver/cli.h"
#include "output/dotplot.h"
#include "output/summary.h"
#include "output/writer.h"

namespace vesk {

namespace {

// Device and inode together identify a file, so different spellings, symbolic links and hard links
// of one file compare equal.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder a new file of that name would be created in.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void check_file(const parameter_record& p, const char* option, const std::string& path) {
  if (path.empty()) return;
  struct stat target;
  // Only an existing target can be an input file; for a new name the permissions of its folder
  // decide instead.
  if (::stat(path.c_str(), &target) == 0) {
    for (const std::string& input : p.gp_file) {
      struct stat in;
      if (!input.empty() && ::stat(input.c_str(), &in) == 0 && same_file(target, in))
        command_line_error(p, "\"", option, ("\" would overwrite the input file \"" + input + "\"").c_str());
    }
    if (S_ISDIR(target.st_mode) || ::access(path.c_str(), W_OK) != 0)
      command_line_error(p, "Can't create file \"", path.c_str(), "\"");
  } else if (::access(folder_of(path).c_str(), W_OK | X_OK) != 0) {
    command_line_error(p, "Can't create file \"", path.c_str(), "\"");
  }
}

template <typename Write>
std::string write_file(const char* what, const std::string& path, Write write) {
  std::FILE* stream = std::fopen(path.c_str(), "w");
  if (!stream) {
    std::string text;
    append_format(text, "* Error : the %s could not be created as \"%s\" (%s)\n", what, path.c_str(),
                  std::strerror(errno));
    return text;
  }
  output_writer out(stream);
  write(out);
  // Buffered output can fail as late as the final flush, so success is judged only after finish.
  if (out.finish()) return "";
  std::string text;
  append_format(text, "* Error : the %s could not be written completely to \"%s\" (%s)\n", what, path.c_str(),
                out.error_number() ? std::strerror(out.error_number()) : "write error");
  return text;
}

}  // namespace

void check_overview_files(const parameter_record& p) {
  check_file(p, "--dotplot", p.gp_dotplot_file);
  check_file(p, "--summary", p.gp_summary_file);
  if (p.gp_dotplot_file.empty() || p.gp_summary_file.empty()) return;
  struct stat a, b;
  // Equal names are compared as text first, because stat fails for both when the file does not
  // exist yet.
  if (p.gp_dotplot_file == p.gp_summary_file ||
      (::stat(p.gp_dotplot_file.c_str(), &a) == 0 && ::stat(p.gp_summary_file.c_str(), &b) == 0 && same_file(a, b)))
    command_line_error(p, "\"--dotplot\" and \"--summary\" name the same file \"", p.gp_dotplot_file.c_str(), "\"");
}

std::string write_overview_files(const overview_settings& s, const std::vector<reported_alignment>& reported) {
  std::string failures;
  if (!s.dotplot_path.empty())
    failures += write_file("dot plot", s.dotplot_path, [&](output_writer& out) { write_dotplot(s, reported, out); });
  if (!s.summary_path.empty()) {
    const match_summary summary = summarise(reported);
    failures += write_file("summary", s.summary_path, [&](output_writer& out) { write_summary(s, summary, out); });
  }
  return failures;
}

}  // namespace vesk

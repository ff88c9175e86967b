// A fresh build as on a machine without GoogleTest and Google Benchmark: the project
// configures and builds its default target (the binary), installs the binary and the manual
// page under a prefix, the installed binary works, and the page renders with man, without
// warnings, and documents every option of the usage text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_vesk.h"

namespace {

using vesk_test::data_path;
using vesk_test::example_path;
using vesk_test::read_file;

// Runs a shell command with its output in `log`; true when it succeeded.
bool run(const std::string& command, const std::string& log) {
  return std::system(("(" + command + ") >" + log + " 2>&1").c_str()) == 0;
}

TEST(InstallE2e, AFreshTreeBuildsWithoutTheTestLibrariesAndInstallsTheBinaryAndItsPage) {
  const std::string top = data_path("../..");
  const std::string work = ::testing::TempDir() + "vesk_install_e2e_" + std::to_string(::getpid());
  const std::string build = work + "/build", prefix = work + "/prefix", log = work + "/log.txt";
  ASSERT_TRUE(run("rm -rf " + work + " && mkdir -p " + work, "/dev/null"));

  // Debug: the quickest build of the binary; what matters is that nothing asks for the
  // libraries of the tests and benchmarks.
  ASSERT_TRUE(run("cmake -S " + top + " -B " + build +
                      " -DCMAKE_BUILD_TYPE=Debug -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                      " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON --no-warn-unused-cli",
                  log))
      << read_file(log);
  ASSERT_TRUE(run("cmake --build " + build + " -j 2", log)) << read_file(log);
  ASSERT_TRUE(run("cmake --install " + build + " --prefix " + prefix, log)) << read_file(log);

  const std::string binary = prefix + "/bin/vesk", page = prefix + "/share/man/man1/vesk.1";
  ASSERT_TRUE(run("test -x " + binary, "/dev/null")) << "no binary installed at " << binary;
  EXPECT_EQ(read_file(page), read_file(top + "/docs/vesk.1"));
  // The installed binary is the program under test, built again.
  const std::string out = work + "/out.txt";
  ASSERT_TRUE(run(binary + " --quiet -d 3 " + example_path("dwv.fasta") + " " + example_path("vdv1.fasta") + " >" + out,
                  log))
      << read_file(log);
  EXPECT_EQ(read_file(out), vesk_test::run_vesk({"--quiet", "-d", "3", example_path("dwv.fasta"),
                                                 example_path("vdv1.fasta")})
                                .out);

  if (!run("command -v man", "/dev/null")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
  const std::string rendered = work + "/page.txt", warnings = work + "/warnings.txt";
  // The C locale keeps the rendered text in ASCII, hyphens as typed.
  ASSERT_EQ(std::system(("LC_ALL=C MANWIDTH=100 man --warnings -l " + page + " >" + rendered + " 2>" + warnings).c_str()),
            0)
      << read_file(warnings);
  EXPECT_EQ(read_file(warnings), "");
  const std::string text = read_file(rendered);
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT FORMATS", "SUMMARY",
                              "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << "no section " << section;
  // Every option that the usage text lists is described in the page.
  const std::regex option_line(R"(^ +(--?[A-Za-z]+)[ <].*)");
  std::istringstream usage(vesk_test::run_vesk({"-h"}).err);
  std::string line;
  std::vector<std::string> options;
  while (std::getline(usage, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, option_line)) continue;
    options.push_back(m[1].str());
    EXPECT_NE(text.find(m[1].str()), std::string::npos) << "option " << m[1] << " is not in the page";
  }
  // The usage text was read: its first option and its last one are among those checked.
  ASSERT_FALSE(options.empty());
  EXPECT_EQ(options.front(), "-h");
  EXPECT_EQ(options.back(), "--threads");
  ASSERT_TRUE(run("rm -rf " + work, "/dev/null"));
}

}  // namespace

/*
 * Starts vesk, or a bash script that can call it, as a child process and hands back its standard
 * output, standard error and exit status. The runners prepare arguments, environment and, for the
 * terminal case, a pseudo-terminal, then meet in one spawn-and-read loop, which takes over the
 * descriptors they opened. The text helpers strip from a captured standard error what may differ
 * between equal runs, so that tests can compare the rest exactly. File and scratch folder helpers
 * complete the set; failures of setup are thrown as std::runtime_error.
 */
#include "e2e/run_vesk.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace vesk_test {

namespace {

// Runs argv_storage[0] with its arguments, standard output on a pipe and standard error on
// `err_write` (the write end of a pipe, or a terminal); reads both until they close and waits
// for the exit.
run_result run_program(std::vector<std::string> argv_storage, const std::string& directory, const std::string& input,
                       char** environment, int err_write, int err_read) {
  // These pointers lead into the strings of argv_storage, which must stay unchanged until the
  // spawn.
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write, STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_read);
  // Actions run in the order added, so a relative input path is resolved inside `directory`.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // With no input named, the child inherits the standard input of the test.
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);

  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now. If these stayed open here, the reads below would never
  // see the end of the output and the loop would hang.
  close(out_pipe[1]);
  close(err_write);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_storage[0]);

  run_result result;
  // Both streams are watched together: draining one first could leave the child blocked on the
  // other once its buffer is full.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_read, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // End of a pipe, or EIO on a terminal whose other side the process closed.
        close(fds[i].fd);
        // poll skips negative descriptors, so the stream still open can be waited for alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported the way a shell does it: signal 11 gives 128 + 11 = 139.
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  return result;
}

std::vector<std::string> with_binary(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VESK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Standard error on a pipe of its own.
run_result run_program(std::vector<std::string> argv_storage, const std::string& directory, const std::string& input,
                       char** environment) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  return run_program(std::move(argv_storage), directory, input, environment, err_pipe[1], err_pipe[0]);
}

}  // namespace

run_result run_vesk(const std::vector<std::string>& args, const std::string& directory) {
  return run_program(with_binary(args), directory, "", environ);
}

run_result run_vesk_with_input(const std::vector<std::string>& args, const std::string& input) {
  return run_program(with_binary(args), "", input, environ);
}

run_result run_shell(const std::string& script) {
  std::vector<std::string> environment_storage{std::string("VESK=") + VESK_BINARY};
  // An inherited VESK is dropped, so the script sees a single value, the binary under test.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "VESK=") environment_storage.push_back(*e);
  std::vector<char*> environment;
  // Pointers are taken only once environment_storage is complete, since its growth could move the
  // strings.
  for (auto& e : environment_storage) environment.push_back(e.data());
  environment.push_back(nullptr);
  return run_program({"/bin/bash", "-c", script}, "", "", environment.data());
}

run_result run_vesk_on_terminal(const std::vector<std::string>& args, int columns) {
  // O_NOCTTY keeps this from becoming the controlling terminal of the test process.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) throw std::runtime_error("no terminal");
  const int process_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  if (process_side < 0) throw std::runtime_error("cannot open the terminal's other side");
  // Raw: the bytes arrive as written, without "\n" turned into "\r\n".
  termios mode{};
  tcgetattr(process_side, &mode);
  cfmakeraw(&mode);
  tcsetattr(process_side, TCSANOW, &mode);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  // The width is set before the child starts, so its first query already finds it.
  ioctl(process_side, TIOCSWINSZ, &size);
  return run_program(with_binary(args), "", "", environ, process_side, terminal);
}

// Because exec keeps the process id, the status collected is that of vesk itself, death by signal
// included.
run_result run_vesk_with_memory_limit(const std::vector<std::string>& args, long long kibibytes) {
  // The shell sets the limit and replaces itself with vesk: $0 is the binary, $@ its arguments.
  std::vector<std::string> argv_storage = {"/bin/sh", "-c", "ulimit -v " + std::to_string(kibibytes) + " && exec \"$0\" \"$@\"",
                                           VESK_BINARY};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  return run_program(argv_storage, "", "", environ);
}

std::string without_time_lines(const std::string& err) {
  std::istringstream in(err);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.find("cpu-time =") != std::string::npos) continue;
    if (line.find("real-time spent =") != std::string::npos) continue;
    kept += line;
    kept += '\n';
  }
  // getline hides whether the last line had a newline and the loop always adds one: "a\nb" became
  // "a\nb\n", so the extra one goes.
  if (!err.empty() && err.back() != '\n' && !kept.empty()) kept.pop_back();
  return kept;
}

std::string normalised_err(const std::string& err) {
  std::istringstream in(without_time_lines(err));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Only leading dots go: "...abc" becomes "abc", while lines that are empty or all dots vanish.
    // Dots further along a line stay.
    const std::size_t text = line.find_first_not_of('.');
    if (text != std::string::npos) lines.push_back(line.substr(text));
  }
  // The -O warning is written whole by the inner thread of either strand, so consecutive ones
  // come in an order of their own: each run of them is put in one order, its two lines kept
  // together.
  static const std::string limit_warning = "* Warning : \"-O limit reached => increasing score threshold\" ";
  std::string kept;
  // Each pass takes either a whole run of warning pairs or one other line. A warning on the very
  // last line has no partner and is copied as it is.
  for (std::size_t i = 0; i < lines.size();) {
    std::vector<std::string> warnings;
    while (i + 1 < lines.size() && lines[i] == limit_warning) {
      warnings.push_back(lines[i] + "\n" + lines[i + 1] + "\n");
      i += 2;
    }
    std::sort(warnings.begin(), warnings.end());
    for (const std::string& w : warnings) kept += w;
    if (warnings.empty()) kept += lines[i++] + "\n";
  }
  return kept;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so the check after it also catches a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

scratch_folder::scratch_folder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk_e2e_XXXXXX";
  // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder from " + pattern);
  path_ = pattern;
}

scratch_folder::~scratch_folder() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string data_path(const std::string& name) { return std::string(VESK_TEST_DATA) + "/" + name; }
std::string example_path(const std::string& name) { return std::string(VESK_EXAMPLES) + "/" + name; }

}  // namespace vesk_test

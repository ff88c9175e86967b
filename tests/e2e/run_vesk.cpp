#include "e2e/run_vesk.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace vesk_test {

namespace {

// Runs argv_storage[0] with its arguments, capturing both output streams.
run_result run_program(std::vector<std::string> argv_storage, const std::string& directory, const std::string& input,
                       char** environment) {
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);

  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_storage[0]);

  run_result result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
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
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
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

}  // namespace

run_result run_vesk(const std::vector<std::string>& args, const std::string& directory) {
  return run_program(with_binary(args), directory, "", environ);
}

run_result run_vesk_with_input(const std::vector<std::string>& args, const std::string& input) {
  return run_program(with_binary(args), "", input, environ);
}

run_result run_shell(const std::string& script) {
  std::vector<std::string> environment_storage{std::string("VESK=") + VESK_BINARY};
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 5) != "VESK=") environment_storage.push_back(*e);
  std::vector<char*> environment;
  for (auto& e : environment_storage) environment.push_back(e.data());
  environment.push_back(nullptr);
  return run_program({"/bin/bash", "-c", script}, "", "", environment.data());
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
  if (!err.empty() && err.back() != '\n' && !kept.empty()) kept.pop_back();
  return kept;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string data_path(const std::string& name) { return std::string(VESK_TEST_DATA) + "/" + name; }
std::string example_path(const std::string& name) { return std::string(VESK_EXAMPLES) + "/" + name; }

}  // namespace vesk_test

#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace e2e {

Result Run(const std::vector<std::string>& argv, double timeoutSeconds, const std::string& stdinText) {
  Result r;
  int out[2], in[2];
  if (pipe(out) != 0 || pipe(in) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (!stdinText.empty()) {
    ssize_t n = write(in[1], stdinText.data(), stdinText.size());
    (void)n;
  }
  close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      r.out += "\n[killed after timeout]\n";
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200)));
    if (pr > 0) {
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, n);
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string SourceDir() { return ORVAN_SOURCE_DIR; }

std::string Tool(const std::string& name) {
  std::string bin = ORVAN_BINARY_DIR;
  return bin + "/tools/" + name + "/" + name;
}

namespace {
// Every test runs in a process of its own, so its folders go when the process ends; set
// ORVAN_KEEP_TEST_DIRS to look at them after a run.
struct TempDirs {
  std::vector<std::filesystem::path> made;
  ~TempDirs() {
    if (std::getenv("ORVAN_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    for (const auto& d : made) std::filesystem::remove_all(d, ec);
  }
};
TempDirs& MadeDirs() {
  static TempDirs dirs;
  return dirs;
}
}  // namespace

std::string TempDir(const std::string& tag) {
  auto d = std::filesystem::temp_directory_path() / ("orvan_e2e_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  MadeDirs().made.push_back(d);
  return d.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) v.push_back(l);
  return v;
}

}  // namespace e2e

namespace e2e {

Server StartServer(const std::vector<std::string>& argv, const std::string& portLabel) {
  Server s;
  int out[2];
  if (pipe(out) != 0) return s;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  s.pid = pid;
  std::string text;
  char c;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1) break;
    if (c != '\n') {
      text += c;
      continue;
    }
    if (text.rfind(portLabel + " ", 0) == 0) {
      s.port = std::atoi(text.c_str() + portLabel.size() + 1);
      break;
    }
    text.clear();
  }
  // Keep reading in the background is not needed: the server writes only its port line.
  close(out[0]);
  return s;
}

void StopServer(Server& s) {
  if (s.pid <= 0) return;
  kill(s.pid, SIGTERM);
  int status = 0;
  waitpid(s.pid, &status, 0);
  s.pid = -1;
}

}  // namespace e2e

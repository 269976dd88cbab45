#pragma once
// orvan-devserver as a child process of a benchmark: started with its arguments, its port read
// from the "<label> <N>" line it prints (it ignores SIGPIPE, so we may stop reading there).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct DevServerChild {
  pid_t pid = -1;
  int port = 0;  // 0 when it did not start

  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

inline DevServerChild StartDevServer(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& portLabel) {
  DevServerChild s;
  int out[2];
  if (pipe(out) != 0) return s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line, prefix = portLabel + " ";
  char c;
  while (read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind(prefix, 0) == 0) {
      s.port = std::atoi(line.c_str() + prefix.size());
      break;
    }
    line.clear();
  }
  close(out[0]);
  return s;
}

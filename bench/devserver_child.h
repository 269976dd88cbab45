#pragma once
// orvan-devserver as a child process of a benchmark: started with its arguments, its ports read
// from the "<label> <N>" lines it prints (it ignores SIGPIPE, so we may stop reading there).
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

struct DevServerChild {
  pid_t pid = -1;
  int port = 0;  // the first label's port; 0 when it did not start
  std::map<std::string, int> ports;  // every label asked for that was printed

  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// Reads until every label in `portLabels` was printed (or the server ended).
inline DevServerChild StartDevServer(const std::string& exe, const std::vector<std::string>& args,
                                     const std::vector<std::string>& portLabels) {
  DevServerChild s;
  int out[2];
  if (portLabels.empty() || pipe(out) != 0) return s;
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
  std::string line;
  char c;
  while (s.ports.size() < portLabels.size() && read(out[0], &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    for (auto& label : portLabels)
      if (line.rfind(label + " ", 0) == 0) s.ports[label] = std::atoi(line.c_str() + label.size() + 1);
    line.clear();
  }
  close(out[0]);
  if (auto it = s.ports.find(portLabels.front()); it != s.ports.end()) s.port = it->second;
  return s;
}

inline DevServerChild StartDevServer(const std::string& exe, const std::vector<std::string>& args,
                                     const std::string& portLabel) {
  return StartDevServer(exe, args, std::vector<std::string>{portLabel});
}

#pragma once
// Runs the built tools as child processes for the process-level tests.
#include <string>
#include <vector>

namespace e2e {

struct Result {
  int exitCode = -1;  // -1 when killed or not started
  std::string out;    // standard output and error, interleaved
};

// Runs argv to completion (killed after timeoutSeconds), capturing its output.
Result Run(const std::vector<std::string>& argv, double timeoutSeconds = 60, const std::string& stdinText = "");

std::string Tool(const std::string& name);  // path of a built tool
std::string SourceDir();
std::string TempDir(const std::string& tag);  // a fresh directory
std::string ReadFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

}  // namespace e2e

namespace e2e {

// A server child process that prints "<name>-port <N>" first.
struct Server {
  int pid = -1;
  int port = 0;
};
Server StartServer(const std::vector<std::string>& argv, const std::string& portLabel);
void StopServer(Server& s);

}  // namespace e2e

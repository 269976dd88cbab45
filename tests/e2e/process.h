#pragma once
// Runs the built tools as child processes for the process-level tests.
//
// Every child is checked for what no test may let pass: death by a crash signal (abort,
// segmentation fault ...) and a sanitizer report in its output (address, leak, undefined
// behaviour, thread), which fail the running test wherever they appear. In a sanitizer build the
// children inherit ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS from the test's environment.
#include <string>
#include <vector>

namespace e2e {

struct Result {
  int exitCode = -1;  // -1 when killed by a signal or not started
  int signal = 0;     // the signal that ended it, 0 when it exited
  std::string out;    // standard output and error, interleaved
};

// Runs argv to completion (killed after timeoutSeconds), capturing its output.
Result Run(const std::vector<std::string>& argv, double timeoutSeconds = 60, const std::string& stdinText = "");

// A running child whose output is collected while the test waits for it.
class Child {
 public:
  // Standard input reads stdinText, then its end; output and error go to one pipe. terminal:
  // all three are a pseudo-terminal instead (stdinText is not used then).
  explicit Child(const std::vector<std::string>& argv, bool terminal = false, const std::string& stdinText = "");
  ~Child();  // kills it when still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until it contains text (from the start of the output) or the time is up.
  bool WaitFor(const std::string& text, double timeoutSeconds);
  void Signal(int sig);
  // Types text into a terminal child's standard input.
  void Write(const std::string& text);
  // Reads the rest of the output and waits for the end (killed after timeoutSeconds).
  Result Finish(double timeoutSeconds = 60);
  const std::string& out() const { return result_.out; }
  int pid() const { return pid_; }

 private:
  bool ReadSome(int waitMs);  // false at end of output
  int pid_ = -1, fd_ = -1;
  bool finished_ = false;
  std::string name_;
  Result result_;
};

// The lines a terminal shows for what was written to it: carriage returns, erase-line and colour
// sequences applied.
std::vector<std::string> TerminalScreen(const std::string& written);

// The first sanitizer report in text, empty when there is none.
std::string SanitizerReport(const std::string& text);

std::string Tool(const std::string& name);  // path of a built tool
std::string SourceDir();
std::string TempDir(const std::string& tag);  // a fresh directory
std::string ReadFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

// Packs tests/fixtures/scripts/<fixture> with a fresh key into dir/out; returns the packaged
// data directory (dir/out/data).
std::string PackFixture(const std::string& fixture, const std::string& dir);

}  // namespace e2e

namespace e2e {

// A server child process that prints "<name>-port <N>" first.
struct Server {
  int pid = -1;
  int port = 0;
  std::string errFile;  // its standard error, read when it stops
};
Server StartServer(const std::vector<std::string>& argv, const std::string& portLabel);
// SIGTERM, then waits; a crash or a sanitizer report on its way out fails the test.
void StopServer(Server& s);

}  // namespace e2e

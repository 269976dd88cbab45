/*
 * Starts child processes for the tests, collects their output and turns their end into a Result.
 * Run and Child go through fork or forkpty and then Exec; the parent gathers output with ReadSome,
 * waits in Finish, and passes the status to Decode and the output to CheckChild. StartServer and
 * StopServer do the same in two steps, with standard error in a file that is read once the server
 * has ended. TempDir registers its folders with a static object that deletes them when the test
 * process exits.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "engine/core/file_io.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child and never returns. argv must hold at least a program path, since execv
// does not search PATH. When execv fails, _exit(127) ends the copy without running static
// destructors; a plain exit would run the child's copy of TempDirs and delete folders the test
// still uses.
[[noreturn]] void Exec(const std::vector<std::string>& argv) {
  // A report with its stack is what makes a sanitizer failure useful; options already set win.
  setenv("UBSAN_OPTIONS", "print_stacktrace=1", 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

std::string NameOf(const std::vector<std::string>& argv) {
  std::string n = argv.empty() ? "" : std::filesystem::path(argv[0]).filename().string();
  if (argv.size() > 1) n += " " + argv[1];
  return n;
}

// SIGKILL and SIGTERM are not in the list, so a child ended by a timeout or by StopServer does not
// count as crashed.
bool IsCrashSignal(int sig) {
  return sig == SIGABRT || sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP;
}

// Fails the running test when the child crashed or a sanitizer reported something.
void CheckChild(const std::string& name, const Result& r) {
  if (IsCrashSignal(r.signal))
    ADD_FAILURE() << name << " died by signal " << r.signal << " (" << strsignal(r.signal) << "); output:\n" << r.out;
  std::string report = SanitizerReport(r.out);
  if (!report.empty()) ADD_FAILURE() << name << " has a sanitizer report:\n" << report;
}

// A normal exit leaves r.signal at 0. A death by signal sets exitCode to -1, so a test that
// expects exit code 0 fails in that case too.
void Decode(int status, Result& r) {
  if (WIFEXITED(status)) {
    r.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.exitCode = -1;
    r.signal = WTERMSIG(status);
  }
}

}  // namespace

std::string SanitizerReport(const std::string& text) {
  // Every sanitizer ends a report with a summary line naming itself; the report is shown from
  // the line where the first one begins.
  static const std::regex summary(R"(SUMMARY: \w*Sanitizer)");
  static const std::regex begin(R"(==\d+==ERROR: \w*Sanitizer|: runtime error: |WARNING: ThreadSanitizer)");
  std::smatch m;
  if (!std::regex_search(text, m, summary)) return "";
  // Starts from the summary and moves back to the earliest opening line if there is one, then to
  // the start of that line, so a file and line number printed before ": runtime error: " is kept.
  // Without a newline before it, rfind gives npos and the text is shown from 0.
  size_t from = static_cast<size_t>(m.position(0));
  if (std::regex_search(text, m, begin)) from = std::min(from, static_cast<size_t>(m.position(0)));
  size_t line = text.rfind('\n', from);
  from = line == std::string::npos ? 0 : line + 1;
  constexpr size_t kShown = 12000;
  return text.substr(from, kShown);
}

// Keeps a column in the last line and overwrites from there, as a terminal does: "abc\rX" gives
// "Xbc", and "abc\r\033[KX" gives "X" because the erase cuts the line at column 0.
std::vector<std::string> TerminalScreen(const std::string& written) {
  std::vector<std::string> lines(1);
  size_t col = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    char c = written[i];
    std::string& line = lines.back();
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (c == '\033' && i + 1 < written.size() && written[i + 1] == '[') {
      size_t end = i + 2;
      while (end < written.size() && !std::isalpha(static_cast<unsigned char>(written[end]))) ++end;
      if (end < written.size() && written[end] == 'K') line.erase(std::min(col, line.size()));
      // The loop's own ++i then steps past the final letter. A sequence cut off at the end of the
      // text puts end at the size, which finishes the loop.
      i = end;  // colours and anything else: no text
    } else {
      if (col < line.size())
        line[col] = c;
      else
        line.append(col - line.size(), ' ').push_back(c);
      ++col;
    }
  }
  // A final newline opens a line with nothing on it; dropping it makes "a\n" one line and an empty
  // input no lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// If a pipe or the fork fails, pid_ stays -1 and Finish returns the untouched Result with exitCode
// -1, so the caller sees a failed run.
Child::Child(const std::vector<std::string>& argv, bool terminal, const std::string& stdinText)
    : name_(NameOf(argv)) {
  if (terminal) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return;
    if (pid == 0) Exec(argv);
    pid_ = pid;
    fd_ = master;
    return;
  }
  int out[2], in[2];
  if (pipe(out) != 0) return;
  if (pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[1]);
    close(out[0]);
    Exec(argv);
  }
  // The parent must give up its copy of the output pipe's write end; while that is open, read
  // would never report the end of output after the child exits.
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return;
  }
  if (!stdinText.empty()) {
    ssize_t n = write(in[1], stdinText.data(), stdinText.size());
    (void)n;
  }
  close(in[1]);
  pid_ = pid;
  fd_ = out[0];
}

// Works on a terminal child, whose fd_ carries both directions; for a piped child fd_ is only the
// reading end of its output. The loop goes on after partial writes.
void Child::Write(const std::string& text) {
  EXPECT_NE(fd_, -1);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Waiting after the kill keeps a zombie from staying behind. Once Finish has reaped the child its
// pid may belong to another process, so finished_ guards the kill here and in Signal.
Child::~Child() {
  if (!finished_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (fd_ >= 0) close(fd_);
}

// True means "call again", also when waitMs passed without output. At the end of output it closes
// fd_ and sets it to -1, so later calls return false at once.
bool Child::ReadSome(int waitMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int pr = poll(&p, 1, waitMs);
  if (pr <= 0) return true;
  char buf[4096];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) {  // end of output (a pseudo-terminal reports EIO once the child is gone)
    close(fd_);
    fd_ = -1;
    return false;
  }
  result_.out.append(buf, n);
  return true;
}

bool Child::WaitFor(const std::string& text, double timeoutSeconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (result_.out.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    if (!ReadSome(50)) return result_.out.find(text) != std::string::npos;
  }
  return true;
}

void Child::Signal(int sig) {
  if (pid_ > 0 && !finished_) kill(pid_, sig);
}

// Reads until the output ends, then reaps the child; reading first keeps a talkative child from
// blocking on a full pipe. A second call returns the stored result.
Result Child::Finish(double timeoutSeconds) {
  if (finished_ || pid_ <= 0) return result_;
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      result_.out += "\n[killed after timeout]\n";
      killed = true;
      break;
    }
    if (!ReadSome(static_cast<int>(std::min<long>(left.count(), 200)))) break;
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  finished_ = true;
  Decode(status, result_);
  // After a timeout neither the crash check nor the sanitizer check runs; the caller learns of it
  // from the result and the line added to its output.
  if (!killed) CheckChild(name_, result_);
  return result_;
}

Result Run(const std::vector<std::string>& argv, double timeoutSeconds, const std::string& stdinText) {
  return Child(argv, false, stdinText).Finish(timeoutSeconds);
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
// Built on the first TempDir call and destroyed at normal process exit, which is when the folders
// go.
TempDirs& MadeDirs() {
  static TempDirs dirs;
  return dirs;
}
}  // namespace

// The pid keeps test processes running side by side apart. Within one process the same tag gives
// the same path, and the second call empties it.
std::string TempDir(const std::string& tag) {
  auto d = std::filesystem::temp_directory_path() / ("orvan_e2e_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  MadeDirs().made.push_back(d);
  return d.string();
}

std::string ReadFile(const std::string& path) {
  return engine::ReadWholeFile(path).value_or("");
}

// A final newline adds no empty entry, but blank lines inside count: "a\n\nb\n" gives three.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) v.push_back(l);
  return v;
}

std::string PackFixture(const std::string& fixture, const std::string& dir) {
  auto key = Run({Tool("orvan-pack"), "keygen", dir + "/sign.pem", dir + "/sign.pub"});
  EXPECT_EQ(key.exitCode, 0) << key.out;
  auto pack = Run({Tool("orvan-pack"), "build", SourceDir() + "/tests/fixtures/scripts/" + fixture, dir + "/out",
                   "--key", dir + "/sign.pem", "--timestamp", "1700000000"});
  EXPECT_EQ(pack.exitCode, 0) << pack.out;
  return dir + "/out/data";
}

}  // namespace e2e

namespace e2e {

// Returns once the port line is read, the output ends or ten seconds pass. Without that line port
// stays 0 while pid may be a live process, so the caller checks port and still calls StopServer.
Server StartServer(const std::vector<std::string>& argv, const std::string& portLabel) {
  Server s;
  static int servers = 0;
  s.errFile = (std::filesystem::temp_directory_path() /
               ("orvan_e2e_server_" + std::to_string(getpid()) + "_" + std::to_string(++servers) + ".err"))
                  .string();
  int out[2];
  if (pipe(out) != 0) return s;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    int err = open(s.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    Exec(argv);
  }
  close(out[1]);
  s.pid = pid;
  std::string text;
  char c;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1) break;
    if (c != '\n') {
      text += c;
      continue;
    }
    // With the label "game-port", the line "game-port 4312" sets port to 4312; lines with another
    // start are dropped.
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

// Setting pid to -1 makes a second call return at once. The error file is read only after waitpid,
// so a report written during shutdown is in it.
void StopServer(Server& s) {
  if (s.pid <= 0) return;
  kill(s.pid, SIGTERM);
  int status = 0;
  waitpid(s.pid, &status, 0);
  s.pid = -1;
  Result r;
  Decode(status, r);
  r.out = ReadFile(s.errFile);
  std::error_code ec;
  std::filesystem::remove(s.errFile, ec);
  // SIGTERM ends it in an orderly way; death by that signal would mean it was not handled.
  CheckChild("orvan-devserver", r);
}

}  // namespace e2e

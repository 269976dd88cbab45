/*
 * Stamps each log entry with game time and frame and passes it to the registered sinks under one
 * lock. Terminal sinks share a separate status state with its own lock, through which they take
 * the status line off the screen, print, and draw it again. Locks are taken in the order log, then
 * status, so nothing that runs under the status lock may log.
 */
#include "engine/core/log.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "engine/core/time.h"

namespace engine {
namespace {

struct LogState {
  std::mutex mutex;
  std::vector<std::shared_ptr<LogSink>> sinks;
};

LogState& State() {
  static LogState* state = new LogState();  // outlives static destructors that still log
  return *state;
}

}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "INFO";
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }

void Log::Write(LogLevel level, std::string_view text) {
  LogEntry entry{level, std::string(text), Time::time(), Time::frameCount()};
  auto& st = State();
  // The lock is held while the sinks run and is not recursive, so a sink must not log or change
  // the sink list from its Write.
  std::lock_guard lock(st.mutex);
  for (auto& sink : st.sinks) sink->Write(entry);
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  // Duplicates are not filtered: a sink added twice receives each entry twice.
  st.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  // Drops every registration of this sink. Because Write holds the same lock, no entry is being
  // delivered to it through Log once this returns.
  std::erase(st.sinks, sink);
}

void Log::ClearSinks() {
  auto& st = State();
  std::lock_guard lock(st.mutex);
  st.sinks.clear();
}

namespace {

struct StatusState {
  std::mutex mutex;
  FILE* stream = nullptr;  // nullptr: standard error
  int terminal = -1;       // -1: not asked yet
  std::string text;
  bool shown = false;
};

StatusState& Status() {
  static StatusState* state = new StatusState();  // log entries may come during static teardown
  return *state;
}

FILE* StatusStream(StatusState& st) {
  if (st.stream) return st.stream;
  // The terminal question is asked once and the answer kept, so redirecting standard error later
  // does not change it.
  if (st.terminal < 0) st.terminal = isatty(STDERR_FILENO) ? 1 : 0;
  return st.terminal ? stderr : nullptr;
}

// Carriage return, the text, and the rest of the line erased.
void Draw(FILE* out, const std::string& text) {
  // The erase comes after the text, so a shorter status leaves no tail of a longer one. The flush
  // is needed because the line has no line break to push it out.
  std::fprintf(out, "\r%s\033[K", text.c_str());
  std::fflush(out);
}

void Erase(FILE* out) {
  std::fputs("\r\033[K", out);
  std::fflush(out);
}

}  // namespace

void TerminalStatus::Show(const std::string& text) {
  auto& st = Status();
  std::lock_guard lock(st.mutex);
  FILE* out = StatusStream(st);
  // Without a terminal shown stays false, which turns Clear and Around into plain pass-throughs.
  if (!out) return;
  st.text = text;
  st.shown = true;
  Draw(out, st.text);
}

void TerminalStatus::Clear() {
  auto& st = Status();
  std::lock_guard lock(st.mutex);
  if (!st.shown) return;
  st.shown = false;
  st.text.clear();
  if (FILE* out = StatusStream(st)) Erase(out);
}

bool TerminalStatus::IsShown() {
  auto& st = Status();
  std::lock_guard lock(st.mutex);
  return st.shown;
}

// The lock stays held while write runs, so no other thread can draw the status in the middle of an
// entry. For the same reason write must not call back into TerminalStatus.
void TerminalStatus::Around(const std::function<void()>& write) {
  auto& st = Status();
  std::lock_guard lock(st.mutex);
  FILE* out = st.shown ? StatusStream(st) : nullptr;
  if (out) Erase(out);
  write();
  if (out) Draw(out, st.text);
}

void TerminalStatus::UseStream(FILE* stream) {
  auto& st = Status();
  std::lock_guard lock(st.mutex);
  // The old stream is not erased; the status on it is only forgotten.
  st.stream = stream;
  st.shown = false;
  st.text.clear();
}

// Delegates with both flags false, then asks for each stream separately, since one may be
// redirected while the other is a terminal.
TerminalSink::TerminalSink(LogLevel minimum)
    : TerminalSink(minimum, stdout, stderr, false) {
  outTerminal_ = isatty(STDOUT_FILENO);
  errTerminal_ = isatty(STDERR_FILENO);
}

TerminalSink::TerminalSink(LogLevel minimum, FILE* out, FILE* err, bool terminal)
    : minimum_(minimum), out_(out), err_(err), outTerminal_(terminal), errTerminal_(terminal) {}

void TerminalSink::Write(const LogEntry& e) {
  // Relies on the enumerators being declared in rising severity.
  if (static_cast<int>(e.level) < static_cast<int>(minimum_)) return;
  bool toErr = e.level != LogLevel::Info;
  FILE* out = toErr ? err_ : out_;
  bool terminal = toErr ? errTerminal_ : outTerminal_;
  std::string text;
  text.reserve(e.text.size());
  // Backslashes pass unchanged here, unlike in FileSink::Escape, so this form is for reading and
  // cannot be reversed exactly.
  for (char c : e.text) {
    if (c == '\n') text += "\\n";
    else if (c == '\r') text += "\\r";
    else text += c;
  }
  // Red for errors, yellow for warnings. The empty string for Info also selects the uncoloured
  // format below.
  const char* on = e.level == LogLevel::Error ? "\033[31m" : e.level == LogLevel::Warning ? "\033[33m" : "";
  auto write = [&] {
    if (terminal && *on)
      std::fprintf(out, "%s[%s]\033[0m %s\n", on, LogLevelName(e.level), text.c_str());
    else
      std::fprintf(out, "[%s] %s\n", LogLevelName(e.level), text.c_str());
    // The entry may go to stdout while the status is drawn on stderr. Without this flush the
    // status could be redrawn before the entry appears.
    std::fflush(out);
  };
  if (terminal)
    TerminalStatus::Around(write);
  else
    write();
}

struct FileSink::Impl {
  std::ofstream out;
};

FileSink::FileSink(const std::string& path) : impl_(std::make_unique<Impl>()) {
  impl_->out.open(path, std::ios::out | std::ios::trunc);
  if (!impl_->out) throw std::runtime_error("cannot open log file " + path);
}

// Defined here because destroying the unique_ptr needs the complete Impl.
FileSink::~FileSink() = default;

// Doubling the backslash keeps a typed backslash followed by n distinct from a real line break,
// which becomes a single backslash and n.
std::string FileSink::Escape(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '\n') s += "\\n";
    else if (c == '\r') s += "\\r";
    else if (c == '\\') s += "\\\\";
    else s += c;
  }
  return s;
}

void FileSink::Write(const LogEntry& e) {
  // Only the prefix uses the fixed buffer, for example "ERROR t=1.500 f=90 | "; the text is
  // streamed separately and can have any length.
  char head[64];
  std::snprintf(head, sizeof head, "%s t=%.3f f=%ld | ", LogLevelName(e.level), e.gameTime, e.frame);
  impl_->out << head << Escape(e.text) << '\n';
  // Flushing each entry hands it to the system at once, so it is not lost in the stream's buffer
  // if the process dies.
  impl_->out.flush();
}

void CaptureSink::Write(const LogEntry& e) {
  // Needed besides the log lock, because the readers below do not take that one.
  std::lock_guard lock(mutex_);
  entries_.push_back(e);
}

std::vector<LogEntry> CaptureSink::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// Takes no lock itself: Count locks the same non-recursive mutex.
bool CaptureSink::Contains(std::string_view text) const { return Count(text) > 0; }

bool CaptureSink::Contains(LogLevel level, std::string_view text) const {
  std::lock_guard lock(mutex_);
  for (auto& e : entries_)
    if (e.level == level && e.text.find(text) != std::string::npos) return true;
  return false;
}

size_t CaptureSink::Count(std::string_view text) const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& e : entries_)
    if (e.text.find(text) != std::string::npos) ++n;
  return n;
}

void CaptureSink::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CaptureSink>()) { Log::AddSink(sink_); }
ScopedLogCapture::~ScopedLogCapture() { Log::RemoveSink(sink_); }

}  // namespace engine

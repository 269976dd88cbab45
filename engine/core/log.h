#pragma once
// Engine log: info, warning and error entries reach every registered sink.
// Safe to call from any thread; sinks are called under one lock, in registration order.
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };

const char* LogLevelName(LogLevel level);  // "INFO", "WARN", "ERROR"

struct LogEntry {
  LogLevel level;
  std::string text;
  double gameTime;  // Time::time() when the entry was written
  long frame;       // Time::frameCount() when the entry was written
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const LogEntry& entry) = 0;
};

class Log {
 public:
  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  static void AddSink(std::shared_ptr<LogSink> sink);
  static void RemoveSink(const std::shared_ptr<LogSink>& sink);
  static void ClearSinks();
};

// Info on stdout, errors and warnings on stderr, levels coloured where the stream is a terminal.
// One entry per line: line breaks inside a text are shown as \n, so that a second line never
// stands without its level. On a terminal the status line (below) is cleared before an entry
// and drawn again after it.
class TerminalSink : public LogSink {
 public:
  explicit TerminalSink(LogLevel minimum = LogLevel::Info);
  // Other streams (tests): `terminal` says whether to treat them as one.
  TerminalSink(LogLevel minimum, FILE* out, FILE* err, bool terminal);
  void Write(const LogEntry& entry) override;

 private:
  LogLevel minimum_;
  FILE* out_;
  FILE* err_;
  bool outTerminal_;
  bool errTerminal_;
};

// One line of transient status on the terminal (a download bar), kept below the log entries:
// shown on standard error only when that is a terminal, redrawn in place, never part of the log.
// Any thread.
class TerminalStatus {
 public:
  static void Show(const std::string& text);  // one line, no line break; replaces what is shown
  static void Clear();                        // takes it off the screen
  static bool IsShown();
  // Runs `write` (which puts a whole line on the terminal) with the status taken off the screen
  // and drawn again after it: what terminal sinks do around each entry.
  static void Around(const std::function<void()>& write);
  // Tests: draw on `stream` as if it were a terminal; nullptr goes back to standard error.
  static void UseStream(FILE* stream);
};

// One entry per line: "LEVEL t=<game seconds> f=<frame> | text". Line breaks and backslashes
// inside a text are written as \n, \r and \\ so that a multi-line text stays one entry.
class FileSink : public LogSink {
 public:
  explicit FileSink(const std::string& path);  // throws std::runtime_error when it cannot open
  ~FileSink() override;
  void Write(const LogEntry& entry) override;
  static std::string Escape(std::string_view text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Keeps every entry in memory; tests assert on it.
class CaptureSink : public LogSink {
 public:
  void Write(const LogEntry& entry) override;
  std::vector<LogEntry> Entries() const;
  bool Contains(std::string_view text) const;  // any entry containing text
  bool Contains(LogLevel level, std::string_view text) const;
  size_t Count(std::string_view text) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
};

// Installs a CaptureSink for the lifetime of the object (tests).
class ScopedLogCapture {
 public:
  ScopedLogCapture();
  ~ScopedLogCapture();
  CaptureSink& operator*() { return *sink_; }
  CaptureSink* operator->() { return sink_.get(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
};

}  // namespace engine

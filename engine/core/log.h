#pragma once
// Engine log: info, warning and error entries reach every registered sink.
// Safe to call from any thread; sinks are called under one lock, in registration order.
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

// Coloured when the stream is a terminal; errors and warnings go to stderr.
class TerminalSink : public LogSink {
 public:
  explicit TerminalSink(LogLevel minimum = LogLevel::Info);
  void Write(const LogEntry& entry) override;

 private:
  LogLevel minimum_;
  bool colourOut_;
  bool colourErr_;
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

/*
 * Counts log entries by substring through a sink added to the log; one mutex guards the tallies
 * against writers on other threads.
 */
#include "host/app/log_watch.h"

#include <map>
#include <mutex>

#include "engine/core/log.h"

namespace OrvanClient {

struct LogWatch::Sink : engine::LogSink {
  mutable std::mutex mutex;
  std::map<std::string, int> seen;
  void Write(const engine::LogEntry& entry) override {
    std::lock_guard lock(mutex);
    // An entry raises the count of every text it contains, by one each, however often the text
    // recurs in it.
    for (auto& [text, count] : seen)
      if (entry.text.find(text) != std::string::npos) ++count;
  }
};

LogWatch::LogWatch(const std::vector<std::string>& texts) : sink_(std::make_shared<Sink>()) {
  for (const auto& t : texts) sink_->seen.emplace(t, 0);
  engine::Log::AddSink(sink_);
}

LogWatch::~LogWatch() { engine::Log::RemoveSink(sink_); }

void LogWatch::Add(const std::string& text) {
  std::lock_guard lock(sink_->mutex);
  // emplace leaves an existing count alone, so adding a text twice does not restart it.
  sink_->seen.emplace(text, 0);
}

int LogWatch::Count(const std::string& text) const {
  std::lock_guard lock(sink_->mutex);
  auto it = sink_->seen.find(text);
  return it == sink_->seen.end() ? 0 : it->second;
}

}  // namespace OrvanClient

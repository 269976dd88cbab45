#pragma once
// Watches the log for entries containing given texts, from its construction on: what a scripted
// run waits for ("@log TEXT" in an input file) and what a screenshot of a moment is taken on.
// Entries may be written from any thread; Seen is asked on the main thread.
#include <memory>
#include <string>
#include <vector>

namespace OrvanClient {

class LogWatch {
 public:
  explicit LogWatch(const std::vector<std::string>& texts);
  ~LogWatch();
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Watches one more text from now on (nothing when it is watched already). Any thread.
  void Add(const std::string& text);
  // How many entries containing `text` (one of the watched texts) have been logged.
  int Count(const std::string& text) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace OrvanClient

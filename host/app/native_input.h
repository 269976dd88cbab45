#pragma once
// Feeds native messages to the entry object, from a file or standard input, on the main thread.
// A file is read at start and delivered one line per frame; lines of the form "@wait SECONDS"
// (game time) and "@frame N" hold back the lines after them. Standard input is read by a thread
// and each line is delivered in the frame after it arrives.
#include <memory>
#include <string>

namespace OrvanClient {

class NativeInput {
 public:
  // False (logged) when the file cannot be read.
  bool Open(const std::string& source);
  ~NativeInput();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace OrvanClient

#pragma once
// Feeds native messages to the entry object, from a file or standard input, on the main thread,
// one line per message, scheduled as LineFeed does.
#include <string>

#include "host/app/line_feed.h"

namespace OrvanClient {

class NativeInput {
 public:
  // False (logged) when the file cannot be read or holds a malformed directive.
  bool Open(const std::string& source);

 private:
  LineFeed feed_;
};

}  // namespace OrvanClient

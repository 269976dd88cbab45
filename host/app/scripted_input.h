#pragma once
// Feeds input events from a scripted input file (the line format of engine/input/input_script.h)
// or standard input into the engine's input queue, one line per frame, scheduled as LineFeed does.
#include <string>

#include "host/app/line_feed.h"

namespace OrvanClient {

class ScriptedInput {
 public:
  // False (logged, naming the line) when the file cannot be read or a line is malformed.
  bool Open(const std::string& source);

 private:
  LineFeed feed_;
};

}  // namespace OrvanClient

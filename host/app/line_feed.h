#pragma once
// Plays the lines of a file, or standard input, into the frame loop on the main thread: the
// scheduling shared by the scripted inputs of a run (native messages, input events).
//
// Lines are delivered one per frame at the frame's input phase; "@wait SECONDS" (game time),
// "@frame N" and "@log TEXT" lines hold back the lines after them. The n-th "@log TEXT" waits for
// the n-th log entry containing TEXT since the feed read its first "@log TEXT", so a script can
// wait for the same line twice without racing the game. A file is read and checked at start;
// standard input ("-") is read by a thread as it arrives, through the same parser, and its lines
// join the same schedule. Lines are numbered from 1 as in the file, blank lines counted.
#include <functional>
#include <istream>
#include <memory>
#include <string>

namespace OrvanClient {

class LineFeed {
 public:
  struct Check {
    bool deliver = true;  // false: the line carries nothing (a comment) and takes no frame
    std::string error;    // non-empty: the line is malformed
  };
  using Checker = std::function<Check(const std::string& line)>;
  using Deliver = std::function<void(const std::string& line)>;

  // what names the feed in errors ("native input"). A file that cannot be read, a malformed
  // line or directive: logged as "WHAT: FILE:LINE: why" and false, nothing delivered. From
  // standard input a malformed line is logged the same way and skipped.
  bool Open(const std::string& source, const std::string& what, Deliver deliver, Checker check = {});
  // As Open("-"), from `in` in place of standard input.
  bool OpenStream(std::shared_ptr<std::istream> in, const std::string& what, Deliver deliver, Checker check = {});
  ~LineFeed();

  // What the log says once the last line of a file, or of standard input after its end, has been
  // delivered ("input: taps.txt played to the end"), so that a run can wait for its scripted
  // player to finish.
  static std::string PlayedText(const std::string& what, const std::string& source);

 private:
  void Schedule(const std::string& what, const std::string& source, Deliver deliver);
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace OrvanClient

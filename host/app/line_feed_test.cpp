// Scripted lines from a file and from standard input go through one parser and one schedule: the
// same script delivers the same lines on the same frames either way, directives included, and a
// bad line stops a file but is reported and skipped from a stream.
#include "host/app/line_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/core/time.h"

namespace OrvanClient {
namespace {

// "#" lines carry nothing; "bad" lines are malformed.
LineFeed::Check Checker(const std::string& line) {
  if (line == "bad") return {false, "a bad line"};
  return {line[0] != '#', ""};
}

class LineFeedTest : public engine::EngineTest {
 protected:
  // The lines delivered within `frames` frames as "frame:line"; the game logs "marker" at frame 12.
  std::vector<std::string> Play(int frames) {
    for (int i = 0; i < frames; ++i) {
      if (engine::Time::frameCount() == 12) engine::Log::Info("the marker line");
      engine::EngineLoop::RunFrame();
    }
    return delivered_;
  }
  LineFeed::Deliver Recorder() {
    return [this](const std::string& line) {
      delivered_.push_back(std::to_string(engine::Time::frameCount()) + ":" + line);
    };
  }
  // Opens `text` as standard input would give it, with every line read and queued for the main
  // thread before the first frame (the reader is a thread: wait for its posts, `posts` of them).
  bool OpenStream(LineFeed& feed, const std::string& text, size_t posts) {
    bool ok = feed.OpenStream(std::make_shared<std::istringstream>(text), "input", Recorder(), Checker);
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         engine::MainThreadQueue::PendingCount() < posts && std::chrono::steady_clock::now() < until;)
      std::this_thread::yield();
    engine::MainThreadQueue::RunPending();
    return ok;
  }

  engine::ScopedLogCapture log_;
  std::vector<std::string> delivered_;
};

const char* kScript =
    "one\n"
    "\n"
    "# a comment\n"
    "two\n"
    "@frame 6\n"
    "three\n"
    "@log marker\n"
    "four\n"
    "@wait 0.1\n"
    "five\n";
// From frame 0: a line a frame; "@frame 6"; the log line at frame 12 lets "four" go in the next
// frame; "@wait 0.1" starts its five frames of 0.02 s in the frame after that.
const std::vector<std::string> kPlayed = {"0:one", "1:two", "6:three", "13:four", "19:five"};

TEST_F(LineFeedTest, AFileAndStandardInputPlayTheSameScriptOnTheSameFrames) {
  engine::ScopedTempDir dir("orvan-line-feed");
  std::ofstream(dir / "script.txt") << kScript;
  {
    LineFeed feed;
    ASSERT_TRUE(feed.Open((dir / "script.txt").string(), "input", Recorder(), Checker));
    EXPECT_EQ(Play(25), kPlayed);
    EXPECT_EQ(log_->Count("input: " + (dir / "script.txt").string() + " played to the end"), 1u);
  }
  engine::EngineLoop::Reset();
  engine::Time::SetFixedStep(0.02);
  delivered_.clear();
  log_->Clear();
  LineFeed feed;
  ASSERT_TRUE(OpenStream(feed, kScript, 9));  // eight kept lines and the end of the stream
  EXPECT_EQ(Play(25), kPlayed);
  EXPECT_EQ(log_->Count("input: - played to the end"), 1u);
}

TEST_F(LineFeedTest, ABadLineStopsAFileButIsReportedAndSkippedFromStandardInput) {
  engine::ScopedTempDir dir("orvan-line-feed");
  const std::string script = "one\nbad\n@wait never\ntwo\n";
  std::ofstream(dir / "script.txt") << script;
  LineFeed file;
  EXPECT_FALSE(file.Open((dir / "script.txt").string(), "input", Recorder(), Checker));
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "input: " + (dir / "script.txt").string() + ":2: a bad line"));
  Play(3);  // frames 0 to 2
  EXPECT_TRUE(delivered_.empty());

  LineFeed stream;
  ASSERT_TRUE(OpenStream(stream, script, 5));
  EXPECT_EQ(Play(4), (std::vector<std::string>{"3:one", "4:two"}));
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error, "input: standard input:2: a bad line"));
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Error,
                             "input: standard input:3: \"@wait\" takes a number of seconds, 0 or more: @wait SECONDS"));
}

}  // namespace
}  // namespace OrvanClient

// Script content booted as a user boots it: a fixture source tree packed by orvan-pack, then
// orvan run in dev mode on the packaged data (script bundles shipped locally).
#include <gtest/gtest.h>

#include <fstream>

#include "process.h"

namespace {

struct Boot {
  std::vector<std::string> lines;  // the log file
  std::string out;
};

// Packs tests/fixtures/scripts/<fixture> and runs it for `frames` frames at 50 frames a second.
Boot PackAndRun(const std::string& fixture, int frames, const std::string& nativeInput = "") {
  std::string dir = e2e::TempDir("script-" + fixture);
  std::string data = e2e::PackFixture(fixture, dir);
  std::vector<std::string> argv{e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save",
                                "--headless", "--fixed-step", "0.02", "--frames", std::to_string(frames),
                                "--log", dir + "/log.txt"};
  if (!nativeInput.empty()) {
    std::ofstream(dir + "/native.txt") << nativeInput;
    argv.insert(argv.end(), {"--native-input", dir + "/native.txt"});
  }
  auto run = e2e::Run(argv);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  return {e2e::Lines(e2e::ReadFile(dir + "/log.txt")), run.out};
}

// Index of the first log line containing text, -1 when none.
int Find(const Boot& b, const std::string& text) {
  for (size_t i = 0; i < b.lines.size(); ++i)
    if (b.lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// The frame number of a log line ("INFO t=0.680 f=34 | ...").
long FrameOf(const std::string& line) {
  size_t f = line.find(" f=");
  return f == std::string::npos ? -1 : std::stol(line.substr(f + 3));
}

long FrameOf(const Boot& b, const std::string& text) {
  int i = Find(b, text);
  return i < 0 ? -1 : FrameOf(b.lines[i]);
}

TEST(ScriptBoot, PackedScriptsReachPlayingAndRunTheirEntryPointsInOrder) {
  // Three events during boot: they wait for the game to run, then come one per frame.
  Boot b = PackAndRun("boot", 90, "Ping#{\"n\":1,\"ok\":true}\nPong\nThird#{\"s\":\"x\"}\n");
  ASSERT_GE(Find(b, "OrvanClient PlayingState Enter!"), 0) << b.out;

  // require of a module that only the second archive holds
  EXPECT_GE(Find(b, "fixture: required hello from the second archive upper=false"), 0);
  // the upper-case module name: its error, then the lookup that finds nothing
  int upper = Find(b, "大写脚本名字:UI.Hello");
  ASSERT_GE(upper, 0);
  EXPECT_GT(Find(b, "ScriptManager: Can't Find ZipFile UI.Hello!"), upper);

  int init = Find(b, "fixture: Init"), start = Find(b, "fixture: Start"), update = Find(b, "fixture: Update 1");
  ASSERT_GE(init, 0);
  EXPECT_GT(start, init);
  EXPECT_GT(update, start);
  EXPECT_GT(start, Find(b, "OrvanClient PlayingState Enter!"));
  EXPECT_GE(Find(b, "fixture: Update 5"), 0);

  long first = FrameOf(b, "fixture: event Ping {n=1,ok=True}");
  EXPECT_EQ(first, FrameOf(b, "fixture: Start") + 1);
  EXPECT_EQ(FrameOf(b, "fixture: event Pong {}"), first + 1);
  EXPECT_EQ(FrameOf(b, "fixture: event Third {s=x}"), first + 2);
  // in each of those frames the event comes before the frame's Update
  EXPECT_LT(Find(b, "fixture: event Ping"), Find(b, "fixture: Update 1"));
  EXPECT_LT(Find(b, "fixture: event Third"), Find(b, "fixture: Update 3"));
}

TEST(ScriptBoot, AMissingEntryPointAndAnErrorInsideOneAreReported) {
  Boot b = PackAndRun("broken", 80);
  ASSERT_GE(Find(b, "OrvanClient PlayingState Enter!"), 0) << b.out;
  int missing = Find(b, "ScriptManager : Function Start Not Found!");
  ASSERT_GE(missing, 0);
  EXPECT_EQ(b.lines[missing].rfind("ERROR", 0), 0u) << b.lines[missing];

  // the error: a warning with its traceback, then the scripts' own handler; play goes on
  int warn = Find(b, "update two failed");
  ASSERT_GE(warn, 0);
  EXPECT_EQ(b.lines[warn].rfind("WARN", 0), 0u) << b.lines[warn];
  int trackback = Find(b, "fixture: trackback ");
  ASSERT_GT(trackback, warn);
  EXPECT_NE(b.lines[trackback].find("update two failed"), std::string::npos) << b.lines[trackback];
  EXPECT_GT(Find(b, "fixture: Update 3 still runs"), trackback);
}

}  // namespace

TEST(ScriptBoot, TweensAndListenerTimersRunInTheClientsFrames) {
  Boot b = PackAndRun("tweens", 80);
  long start = FrameOf(b, "fixture: start");
  ASSERT_GE(start, 0) << b.out;
  // 50 frames a second: 0.2 s is 10 frames, 0.4 s 20, 0.5 s 25 (one either way for where in its
  // frame the tween began).
  struct Case {
    const char* line;
    long frames;
  } cases[] = {
      {"fixture: interval over", 10},
      {"fixture: click 3,4", 10},
      {"fixture: sequence done at 1", 20},
      {"fixture: moved to 10", 25},
  };
  for (const Case& c : cases) {
    long at = FrameOf(b, c.line);
    ASSERT_GE(at, 0) << c.line << "\n" << b.out;
    EXPECT_NEAR(at - start, c.frames, 1) << c.line;
  }
  EXPECT_EQ(Find(b, "fixture: double click"), -1);
}

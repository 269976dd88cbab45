// A scripted input file (and standard input) reaches the engine's input queue: a script reading
// Engine.Input sees the presses, moves, releases, keys and text on the frames the file asks for.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "process.h"

namespace {

std::vector<std::string> RunArgs(const std::string& data, const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> argv{e2e::Tool("orvan"), "run",        "--data",   data, "--save", dir + "/save",
                                "--headless",       "--renderer", "recording"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

std::string Write(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  return path;
}

// The frames on which the fixture said `what`, in order.
std::vector<long> FramesOf(const std::string& out, const std::string& what) {
  std::regex re("fixture: f(\\d+) " + std::regex_replace(what, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\r?\n");
  std::vector<long> frames;
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) frames.push_back(std::stol((*it)[1]));
  return frames;
}

// The first of them, -1 when it never said it.
long FrameOf(const std::string& out, const std::string& what) {
  auto frames = FramesOf(out, what);
  return frames.empty() ? -1 : frames[0];
}

TEST(ScriptedInput, AFilePlaysTouchesKeysAndTextOnePerFrame) {
  std::string dir = e2e::TempDir("input_file");
  std::string data = e2e::PackFixture("input", dir);
  std::string file = Write(dir + "/input.txt",
                           "# a drag with one finger while another is held, then keys and text\n"
                           "@frame 50\n"
                           "down 1 100 200\n"
                           "down 2 5 5\n"
                           "\n"
                           "move 1 150.5 250\n"
                           "up 1 150.5 250\r\n"
                           "keydown a\n"
                           "keyup a\n"
                           "@wait 0.1\n"
                           "text 你好 world\n"
                           "resize 800 600\n");
  auto r = e2e::Run(RunArgs(data, dir, {"--fixed-step", "0.02", "--frames", "75", "--input", file}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  long start = FrameOf(r.out, "scripts running");
  ASSERT_GE(start, 0) << r.out;
  ASSERT_LT(start, 50) << "the fixture must be running before the first event";

  long down = FrameOf(r.out, "down 1 at 100,200");
  EXPECT_EQ(down, 50) << r.out;  // held back until frame 50, then one line per frame
  EXPECT_EQ(FrameOf(r.out, "down 2 at 5,5"), down + 1) << r.out;
  EXPECT_EQ(FramesOf(r.out, "touches 1"), (std::vector<long>{down, down + 3})) << r.out;
  EXPECT_EQ(FrameOf(r.out, "touches 2"), down + 1) << r.out;
  EXPECT_EQ(FrameOf(r.out, "held 1 at 150.5,250"), down + 2) << r.out;  // blank lines take no frame
  EXPECT_EQ(FrameOf(r.out, "up 1 at 150.5,250"), down + 3) << r.out;
  EXPECT_EQ(FrameOf(r.out, "key a down"), down + 4) << r.out;
  EXPECT_EQ(FrameOf(r.out, "key a up, held false"), down + 5) << r.out;
  long text = FrameOf(r.out, "text [你好 world]");
  EXPECT_GE(text, down + 5 + 5) << r.out;  // 0.1 s at 0.02 s a frame
  EXPECT_LE(text, down + 5 + 6) << r.out;
  EXPECT_EQ(r.out.find("up 2"), std::string::npos) << r.out;  // finger 2 was never lifted
  // and the log says when the file is through, after its last line took effect
  const size_t end = r.out.find("input: " + file + " played to the end");
  ASSERT_NE(end, std::string::npos) << r.out;
  EXPECT_GT(end, r.out.find(" screen 800x600")) << r.out;
}

// "@log TEXT" holds the file until the game logs TEXT; the n-th one of a text waits for the n-th
// such line, so a second wait for the same line is not passed by the first.
TEST(ScriptedInput, LogLinesHoldBackWhatFollowsOnePerOccurrence) {
  std::string dir = e2e::TempDir("input_log");
  std::string data = e2e::PackFixture("input", dir);
  std::string file = Write(dir + "/input.txt",
                           "@log scripts running\n"
                           "keydown a\n"
                           "@log key a down\n"
                           "keyup a\n"
                           "@log key a down\n"  // the second press, below, has not happened yet
                           "text held\n"
                           "keydown a\n");
  auto r = e2e::Run(RunArgs(data, dir, {"--fixed-step", "0.02", "--frames", "40", "--input", file}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  long start = FrameOf(r.out, "scripts running");
  ASSERT_GE(start, 0) << r.out;
  auto presses = FramesOf(r.out, "key a down");
  ASSERT_EQ(presses.size(), 1u) << r.out;
  EXPECT_GT(presses[0], start) << r.out;
  EXPECT_GT(FrameOf(r.out, "key a up, held false"), presses[0]) << r.out;
  EXPECT_EQ(r.out.find("text [held]"), std::string::npos) << "waited for a second press that never came: " << r.out;
}

TEST(ScriptedInput, StandardInputDeliversEachLineAndReportsBadOnes) {
  std::string dir = e2e::TempDir("input_stdin");
  std::string data = e2e::PackFixture("input", dir);
  // A terminal, as a person typing: the lines go in once the scripts run.
  e2e::Child run(RunArgs(data, dir, {"--seconds", "120", "--input", "-"}), true);
  ASSERT_TRUE(run.WaitFor(" scripts running", 60)) << run.out();
  run.Write("keydown space\npinch 1 2\nkeyup space\n");
  ASSERT_TRUE(run.WaitFor("key space up, held false", 60)) << run.out();
  run.Signal(SIGTERM);
  auto r = run.Finish(30);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("input: standard input:2: unknown input \"pinch\""), std::string::npos) << r.out;
  long pressed = FrameOf(r.out, "key space down");
  ASSERT_GE(pressed, 0) << r.out;
  // Lines typed together arrive together: the press and the release may share a frame.
  EXPECT_GE(FrameOf(r.out, "key space up, held false"), pressed) << r.out;
}

TEST(ScriptedInput, AMalformedFileStopsTheRunNamingTheLine) {
  std::string dir = e2e::TempDir("input_bad");
  std::string data = e2e::PackFixture("input", dir);
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"down 1 10 10\n\nmove 1 ten 10\n", "input.txt:3: the position \"ten 10\" is not two numbers"},
      {"@wait soon\n", "input.txt:1: \"@wait\" takes a number of seconds"},
      {"# fine\n@frame -2\n", "input.txt:2: \"@frame\" takes a frame number"},
      {"@log \n", "input.txt:1: \"@log\" takes the text of a log line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string file = Write(dir + "/input.txt", c.text);
    auto r = e2e::Run(RunArgs(data, dir, {"--frames", "5", "--input", file}));
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fixture: f"), std::string::npos) << "the run must not start: " << r.out;
  }
  auto both = e2e::Run(RunArgs(data, dir, {"--frames", "5", "--input", "-", "--native-input", "-"}));
  EXPECT_EQ(both.exitCode, 2) << both.out;
  EXPECT_NE(both.out.find("cannot both read standard input"), std::string::npos) << both.out;
}

}  // namespace

// orvan run as a user runs it: a packaged data directory in dev mode (without content), the log
// file, native input, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "process.h"

namespace {

// The runs share this directory as input; what they write goes to the temporary directory of each
// test.
std::string DevData() { return e2e::SourceDir() + "/tests/fixtures/data/dev"; }

// Gives the first line that contains the text, or an empty string when there is none. Callers
// compare with "" to test for presence or absence, and a prefix check on the empty result simply
// fails.
std::string LineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (auto& l : lines)
    if (l.find(text) != std::string::npos) return l;
  return "";
}

TEST(OrvanRun, DevModeBootStartsTheDelegateAtHalfASecond) {
  std::string dir = e2e::TempDir("dev");
  std::string log = dir + "/out.txt";
  // The fixed step makes game time depend on the frame count alone: 100 frames of 0.02 s are 2 s
  // of game time, however fast the machine is.
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save",
                     "--headless", "--fixed-step", "0.02", "--frames", "100", "--log", log});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto lines = e2e::Lines(e2e::ReadFile(log));
  std::string start = LineWith(lines, "======================> AppDelegate Start : ");
  // Half a second at 0.02 s a frame is frame 25. Here rfind with position 0 can match only at the
  // start of the line, so it works as a prefix test.
  EXPECT_EQ(start.rfind("INFO t=0.500 f=25 | ", 0), 0u) << start;
  EXPECT_NE(LineWith(lines, "OrvanClient FirstEnterState Enter!"), "");
  EXPECT_EQ(LineWith(lines, "GetServerInfoState Enter!"), "");  // no server-information request
  EXPECT_NE(LineWith(lines, "OrvanClient LoadingState Enter!"), "");
  for (auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos);
}

TEST(OrvanRun, QuitGameOnNativeInputEndsTheRun) {
  std::string dir = e2e::TempDir("quit");
  // The script sends a login message, waits half a second and then asks to quit. The wait gives
  // the run time to act on the first message before the second arrives.
  std::ofstream(dir + "/native.txt") << "Login#{\"code\":\"0\"}\n@wait 0.5\nQuitGame\n";
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save",
                     "--headless", "--fixed-step", "0.02", "--seconds", "60", "--native-input", dir + "/native.txt",
                     "--log", dir + "/out.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  auto lines = e2e::Lines(e2e::ReadFile(dir + "/out.txt"));
  EXPECT_NE(LineWith(lines, "================> OnNativeMessage : QuitGame"), "");
  // The closing line carries both the reason for the end and the game time, so one lookup serves
  // the two checks that follow.
  std::string end = LineWith(lines, "run ended");
  EXPECT_NE(end.find("(quit)"), std::string::npos) << end;
  // quit came half a second after the first message, long before the 60 s limit
  EXPECT_EQ(end.find("game time 6"), std::string::npos) << end;
}

TEST(OrvanRun, QuitGameFromStandardInput) {
  std::string dir = e2e::TempDir("stdin");
  // The "-" makes standard input the source of native messages, and the last argument is the text
  // fed to it. No log file is given, so the closing line is looked for in the captured output.
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save",
                     "--headless", "--seconds", "30", "--native-input", "-"},
                    60, "QuitGame\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("(quit)"), std::string::npos) << r.out;
}

// Errors say where they come from on the line that carries their level, and never quote a
// configuration that may hold the signing key.
TEST(OrvanRun, ErrorsNameTheirCauseOnTheirOwnLine) {
  std::string dir = e2e::TempDir("errors");
  std::filesystem::create_directories(dir + "/broken");
  std::ofstream(dir + "/broken/config.game") << "{\n  \"SecretKey\": \"00112233445566778899aabbccddeeff\"\n  \"GameMode\": \"dev\"\n}\n";
  auto broken = e2e::Run({e2e::Tool("orvan"), "run", "--data", dir + "/broken", "--save", dir + "/save1", "--frames", "2"});
  // A configuration that cannot be parsed is reported but does not fail the run, so the status
  // stays 0.
  EXPECT_EQ(broken.exitCode, 0) << broken.out;
  EXPECT_NE(LineWith(e2e::Lines(broken.out), "[ERROR] GameConfig: " + dir + "/broken/config.game is not valid JSON (line 3, column 3)"),
            "")
      << broken.out;
  // The key sits on the line just before the error, where a message that quotes the surrounding
  // text would pick it up.
  EXPECT_EQ(broken.out.find("00112233445566778899aabbccddeeff"), std::string::npos) << broken.out;

  // An administration server that is not there: port 9 (discard) on loopback refuses.
  std::filesystem::create_directories(dir + "/nowhere");
  std::ofstream(dir + "/nowhere/config.game") << R"({"ServerUrl": "http://127.0.0.1:9/", "PreloadAssets": []})";
  auto nowhere = e2e::Run({e2e::Tool("orvan"), "run", "--data", dir + "/nowhere", "--save", dir + "/save2",
                           "--headless", "--seconds", "1"});
  EXPECT_EQ(nowhere.exitCode, 0) << nowhere.out;
  auto lines = e2e::Lines(nowhere.out);
  std::string failed = LineWith(lines, "Http Failed:http://127.0.0.1:9/audit");
  // The failed request is a warning, and its cause has to follow on the same line. The loop below
  // checks that no line begins with the cause, as it would if the message were broken in two.
  EXPECT_EQ(failed.rfind("[WARN] ", 0), 0u) << nowhere.out;
  EXPECT_NE(failed.find("Msg: "), std::string::npos) << failed;
  for (const auto& l : lines) EXPECT_EQ(l.rfind("Msg:", 0), std::string::npos) << l;
}

TEST(OrvanRun, WrongArgumentsExitWithStatusTwoAndOneClearLine) {
  std::string dir = e2e::TempDir("args");
  std::string demo = DevData();
  // An ordinary file, used by the cases below wherever an option wants a directory: --data, --save
  // and --screenshot-every.
  std::ofstream(dir + "/a-file") << "x";
  // One command line without the program name, and what its error has to mention. The empty list
  // stands for the program called with no arguments at all.
  struct Case {
    std::vector<std::string> args;
    std::string says;  // a part of the one line
  } cases[] = {
      {{"run"}, "--data is required"},
      {{"run", "--data", "/nonexistent/orvan-data", "--frames", "1"}, "/nonexistent/orvan-data"},
      {{"run", "--data", dir + "/a-file", "--frames", "1"}, "a-file does not exist or is not a directory"},
      {{"run", "--data", demo, "--frames", "abc"}, "--frames: wants a whole number, 0 or more, not 'abc'"},
      {{"run", "--data", demo, "--frames", "-5"}, "--frames: wants a whole number, 0 or more, not '-5'"},
      {{"run", "--data", demo, "--frames", "2.5"}, "--frames: wants a whole number"},
      {{"run", "--data", demo, "--seconds", "-1"}, "--seconds: wants a number of seconds"},
      {{"run", "--data", demo, "--frames", "5", "--seconds", "1"}, "--frames and --seconds cannot be given together"},
      {{"run", "--data", demo, "--bogus"}, "--bogus"},
      {{"run", "--data", demo, "--frames", "1", "stray"}, "stray"},
      {{"run", "--data", demo, "--source", "/no/such/dir"}, "--source: '/no/such/dir' is not a directory"},
      {{"run", "--data", demo, "--native-input", "/no/such/file"}, "--native-input: '/no/such/file' is not a file"},
      {{"run", "--data", demo, "--fixed-step", "-0.1"}, "--fixed-step: wants a number of seconds"},
      {{"run", "--data", demo, "--screen", "wide"}, "--screen wants WxH"},
      {{"run", "--data", demo, "--renderer", "vulkan"}, "--renderer: vulkan not in {gl,recording}"},
      {{"run", "--data", demo, "--headless", "--renderer", "recording", "--screenshot", dir + "/s.png"},
       "--screenshot needs the gl renderer"},
      {{"run", "--data", demo, "--headless", "--screenshot", "/no/such/dir/s.png"}, "no directory /no/such/dir"},
      {{"run", "--data", demo, "--frames", "1", "--save", dir + "/a-file"}, "a-file is not a directory"},
      {{"run", "--data", demo, "--screenshot-every", "0", dir}, "--screenshot-every: wants a whole number of frames, 1 or more, not '0'"},
      {{"run", "--data", demo, "--screenshot-every", "2x", dir}, "not '2x'"},
      {{"run", "--data", demo, "--screenshot-every", "2"}, "--screenshot-every"},
      {{"run", "--data", demo, "--screenshot-every", "2", "/no/such/dir"}, "cannot write screenshots into /no/such/dir: no such directory"},
      {{"run", "--data", demo, "--screenshot-every", "2", dir + "/a-file"}, "a-file: not a directory"},
      {{"run", "--data", demo, "--renderer", "recording", "--screenshot-every", "2", dir}, "--screenshot-every needs the gl renderer"},
      {{"run", "--data", demo, "--frames", "1", "--log", "/no/such/dir/log.txt"}, "cannot open log file"},
      {{"frob"}, "unknown command 'frob'"},
      {{}, "A subcommand is required"},
      {{"demo", "--seconds", "soon"}, "--seconds: wants a number of seconds"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{e2e::Tool("orvan")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    // Put together only for the trace, so that a failure names the command line it belongs to.
    for (auto& a : c.args) shown += " " + a;
    SCOPED_TRACE("orvan" + shown);
    // Several cases set no frame or time limit. If such a command line were accepted by mistake
    // the client would keep running, so the wait is limited to 30 s.
    auto r = e2e::Run(argv, 30);
    // Status 2 is kept for a command line or setup that is refused; a run that starts and then
    // fails to write a frame ends with 1, as the screenshot series test shows.
    EXPECT_EQ(r.exitCode, 2) << r.out;
    auto lines = e2e::Lines(r.out);
    // This has to be an assertion, because the next checks read lines[0], which does not exist
    // when nothing was printed.
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("orvan: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  }
}

TEST(OrvanRun, ScreenshotIsAPngOfTheScreenSizeWrittenAtTheEnd) {
  std::string dir = e2e::TempDir("shot");
  std::string png = dir + "/last.png";
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save", "--headless",
                     "--fixed-step", "0.02", "--frames", "3", "--screen", "64x48", "--screenshot", png});
  // Checked before the exit code, since a renderer that cannot start ends the program with an
  // error and would look like a failure of the screenshot itself.
  if (r.out.find("the gl renderer cannot start") != std::string::npos)
    GTEST_SKIP() << "no headless OpenGL context here: " << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The picture is taken of the last frame, so with three frames asked for the message names frame
  // 3.
  EXPECT_NE(r.out.find("orvan: screenshot of frame 3 written to " + png), std::string::npos) << r.out;
  std::string bytes = e2e::ReadFile(png);
  // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
  // then width and height of 4 bytes each: 24 bytes are needed to read both.
  ASSERT_GE(bytes.size(), 24u);
  // Byte 0 of the signature is not a letter, so the readable part starts at index 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // PNG stores numbers with the highest byte first: 00 00 00 40 is 64. Each char goes through
  // uint8_t first, because a signed char of 0x80 or more would otherwise spread its sign into the
  // upper bits.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  };
  EXPECT_EQ(be32(16), 64u);  // IHDR width, height
  EXPECT_EQ(be32(20), 48u);
}

TEST(OrvanRun, ScreenshotEveryWritesNumberedPngsOfTheRenderedFrames) {
  std::string dir = e2e::TempDir("every");
  std::string shots = dir + "/shots";
  std::filesystem::create_directories(shots);
  // Seven frames with a picture every third give frames 3 and 6; frame 7 is drawn but falls
  // between two pictures.
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save", "--headless",
                     "--fixed-step", "0.02", "--frames", "7", "--screen", "32x24", "--screenshot-every", "3", shots});
  if (r.out.find("the gl renderer cannot start") != std::string::npos)
    GTEST_SKIP() << "no headless OpenGL context here: " << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(shots)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order. The zero-padded numbers make the order by name
  // the same as the order by frame.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000003.png", "frame-000006.png"}));
  for (auto& n : names) EXPECT_EQ(e2e::ReadFile(shots + "/" + n).substr(1, 3), "PNG") << n;

  // A frame that cannot be written ends the series with one error, and the run with status 1.
  std::string stuck = dir + "/stuck";
  std::filesystem::create_directories(stuck + "/frame-000002.png");  // a directory in the way
  // Every frame is asked for here. Frame 1 is written, frame 2 meets the directory in its place,
  // and the missing frame 3 shows that the series stopped there.
  r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save", "--headless",
                "--fixed-step", "0.02", "--frames", "6", "--screen", "32x24", "--screenshot-every", "1", stuck});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("orvan: the screenshot was not written, no more are taken: cannot write " + stuck +
                       "/frame-000002.png"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::filesystem::exists(stuck + "/frame-000001.png"));
  EXPECT_FALSE(std::filesystem::exists(stuck + "/frame-000003.png"));
}

TEST(OrvanRun, HeadlessWithoutPixelsNeedsNoOpenGLAndAnExplicitGlIsRefusedWithoutIt) {
  // No EGL vendor library: the same as a machine without Mesa's EGL.
  std::string dir = e2e::TempDir("nogl");
  // The variable is set through env, so it applies to the started program only and not to this
  // test process. The arguments are kept as a base that the refused runs extend.
  std::vector<std::string> base{"/usr/bin/env", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json", e2e::Tool("orvan"),
                                "run", "--data", DevData(), "--save", dir + "/save", "--headless", "--frames", "2"};
  auto r = e2e::Run(base);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // With no picture to produce, the program picks the recording renderer itself and says so, and
  // must not even try the other one.
  EXPECT_NE(r.out.find("[INFO] orvan: headless and no screenshot asked for: the recording renderer"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("gl renderer cannot start"), std::string::npos) << r.out;
  // Two ways to require OpenGL: naming the renderer, or asking for a screenshot. Both have to end
  // in a refusal instead of a quiet change to the recording renderer.
  for (auto extra : {std::vector<std::string>{"--renderer", "gl"}, std::vector<std::string>{"--screenshot", dir + "/s.png"}}) {
    auto argv = base;
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto refused = e2e::Run(argv);
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
    EXPECT_NE(refused.out.find("orvan: the gl renderer cannot start: "), std::string::npos) << refused.out;
  }
  // The refused screenshot run must not leave a file behind that could be taken for a result.
  EXPECT_FALSE(std::filesystem::exists(dir + "/s.png"));
}

}  // namespace

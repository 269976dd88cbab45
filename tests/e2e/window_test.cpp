// `orvan run` with a display: on a virtual X server of the test's own, the run opens a window of
// the --screen size, draws into it, takes a click on it into the scripts' Engine.Input, follows a
// resize, and ends with status 0 when the window is closed. Without a display it runs headless
// and says so. Where Xvfb cannot start, the window tests say so and skip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "engine/window/testing/xvfb.h"
#include "process.h"

namespace {

using engine::testing::XClient;
using engine::testing::XvfbServer;

class WindowRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server().ok()) GTEST_SKIP() << "no X server can start here, so no window: " << server().error();
  }
  static XvfbServer& server() { return engine::testing::SharedXvfb(); }

  // The client's window, once it is there.
  unsigned long WaitForWindow(XClient& x) {
    for (int i = 0; i < 500; ++i) {
      if (unsigned long w = x.FindWindow("Orvan")) return w;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
};

TEST_F(WindowRun, TheWindowTakesAClickFollowsAResizeAndClosingItQuitsWithStatusZero) {
  std::string dir = e2e::TempDir("window_run");
  std::string data = e2e::PackFixture("input", dir);
  e2e::Child run({e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--screen", "320x200"});
  ASSERT_TRUE(run.WaitFor("orvan: running in a window of 320x200 (x11)", 30)) << run.out();
  ASSERT_TRUE(run.WaitFor("fixture: f", 30)) << run.out();
  XClient x(server().display());
  ASSERT_TRUE(x.ok());
  unsigned long win = WaitForWindow(x);
  ASSERT_NE(win, 0u) << "no window named Orvan";

  x.Click(win, 40, 30);
  ASSERT_TRUE(run.WaitFor(" down 0 at 40,169\n", 20)) << "the click did not reach the scripts\n" << run.out();
  ASSERT_TRUE(run.WaitFor(" up 0 at 40,169\n", 20)) << run.out();
  x.Resize(win, 400, 240);
  ASSERT_TRUE(run.WaitFor(" screen 400x240\n", 20)) << run.out();
  x.Close(win);
  auto r = run.Finish(30);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("window: closed, quitting after this frame"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(quit)"), std::string::npos) << r.out;
}

TEST_F(WindowRun, AScreenshotInAWindowIsTheWindowsFrame) {
  std::string dir = e2e::TempDir("window_shot");
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", e2e::SourceDir() + "/data/demo-content/data", "--source",
                     e2e::SourceDir() + "/data/demo-content", "--save", dir + "/save", "--screen", "300x200",
                     "--frames", "20", "--screenshot", dir + "/shot.png"},
                    120);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("orvan: running in a window of 300x200 (x11)"), std::string::npos) << r.out;
  std::string png = e2e::ReadFile(dir + "/shot.png");
  ASSERT_GT(png.size(), 24u);
  auto be32 = [&](size_t at) { return (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]); };
  EXPECT_EQ(be32(16), 300u);
  EXPECT_EQ(be32(20), 200u);
}

// `orvan demo` where there is a display: a person types a name into the window and clicks the
// login button, the lobby opens, and closing the window ends the demo with its summary and status 0. The screen
// of its own is big enough for the demo's 1334x750 window.
TEST(WindowDemo, APersonLogsInThroughTheWindowAndClosingItEndsTheDemo) {
  XvfbServer screen(1400, 800);
  if (!screen.ok()) GTEST_SKIP() << "no X server can start here, so no window: " << screen.error();
  ::setenv("DISPLAY", screen.display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  std::string dir = e2e::TempDir("window_demo");
  e2e::Child run({e2e::Tool("orvan"), "demo", "--out", dir + "/out"});
  ASSERT_TRUE(run.WaitFor("orvan: running in a window of 1334x750 (x11)", 60)) << run.out();
  ASSERT_TRUE(run.WaitFor("demo: login shown", 60)) << run.out();
  XClient x(screen.display());
  ASSERT_TRUE(x.ok());
  unsigned long win = 0;
  for (int i = 0; i < 500 && !(win = x.FindWindow("Orvan")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(win, 0u) << "no window named Orvan";
  // From the window's top left: the name field, two letters typed, then the login button.
  x.Focus(win);
  x.Click(win, 667, 750 - 292);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the field takes the focus
  x.Type("k");
  x.Type("i");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  x.Click(win, 667, 750 - 186);
  ASSERT_TRUE(run.WaitFor("demo: login clicked as ki", 30)) << run.out();
  ASSERT_TRUE(run.WaitFor("demo: lobby shown", 30)) << run.out();
  x.Close(win);
  auto r = run.Finish(60);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("(quit)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("orvan demo summary"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(dir + "/out/lobby.png (lobby)"), std::string::npos) << r.out;
}

TEST(HeadlessRun, WithoutADisplayOrWithHeadlessTheRunSaysItIsHeadless) {
  std::string dir = e2e::TempDir("no_display");
  std::string data = e2e::PackFixture("input", dir);
  // Whatever display the test process has (a window test's server sets one).
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--frames", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("orvan: running headless: no display (DISPLAY and WAYLAND_DISPLAY are unset)"),
            std::string::npos)
      << r.out;
  r = e2e::Run({e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--frames", "3", "--headless"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("orvan: running headless (--headless)"), std::string::npos) << r.out;
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace

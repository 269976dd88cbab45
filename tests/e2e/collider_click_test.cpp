// Clicks from a scripted input file reach 3D objects in the running client: the event system asks
// the camera's physics ray caster, and the collider listeners the script set take the clicks.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "process.h"

namespace {

// The frames on which the fixture said `what`.
std::vector<long> FramesOf(const std::string& out, const std::string& what) {
  std::regex re("fixture: f(\\d+) " + what + "\r?\n");
  std::vector<long> frames;
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) frames.push_back(std::stol((*it)[1]));
  return frames;
}

TEST(ColliderClicks, AScriptedClickOnASphereAndABoxReachesTheirListeners) {
  std::string dir = e2e::TempDir("collider_click");
  std::string data = e2e::PackFixture("colliders", dir);
  std::string file = dir + "/input.txt";
  std::ofstream(file) << "@frame 50\n"
                         "down 0 200 150\n"  // the ball
                         "up 0 200 150\n"
                         "down 0 300 150\n"  // the crate, which then stops listening
                         "up 0 300 150\n"
                         "down 0 300 150\n"
                         "up 0 300 150\n"
                         "down 0 20 20\n"  // nothing there
                         "up 0 20 20\n";
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--headless", "--renderer",
                     "recording", "--screen", "400x300", "--fixed-step", "0.02", "--frames", "65", "--input", file});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<long> ready = FramesOf(r.out, "scene ready");
  ASSERT_EQ(ready.size(), 1u) << r.out;
  ASSERT_LT(ready[0], 50) << "the scene must stand before the first click";

  EXPECT_EQ(FramesOf(r.out, "ball clicked at 200,150"), std::vector<long>{51}) << r.out;  // on the release
  EXPECT_EQ(FramesOf(r.out, "crate clicked at 300,150"), std::vector<long>{53}) << r.out;
  EXPECT_EQ(FramesOf(r.out, "\\w+ clicked at .*").size(), 2u) << r.out;
}

}  // namespace

// orvan run as a user runs it: a packaged data directory in dev mode (without content), the log
// file, native input, exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "process.h"

namespace {

std::string DevData() { return e2e::SourceDir() + "/tests/fixtures/data/dev"; }

std::string LineWith(const std::vector<std::string>& lines, const std::string& text) {
  for (auto& l : lines)
    if (l.find(text) != std::string::npos) return l;
  return "";
}

TEST(OrvanRun, DevModeBootStartsTheDelegateAtHalfASecond) {
  std::string dir = e2e::TempDir("dev");
  std::string log = dir + "/out.txt";
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save",
                     "--headless", "--fixed-step", "0.02", "--frames", "100", "--log", log});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto lines = e2e::Lines(e2e::ReadFile(log));
  std::string start = LineWith(lines, "======================> AppDelegate Start : ");
  EXPECT_EQ(start.rfind("INFO t=0.500 f=25 | ", 0), 0u) << start;
  EXPECT_NE(LineWith(lines, "OrvanClient FirstEnterState Enter!"), "");
  EXPECT_EQ(LineWith(lines, "GetServerInfoState Enter!"), "");  // no server-information request
  EXPECT_NE(LineWith(lines, "OrvanClient LoadingState Enter!"), "");
  for (auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos);
}

TEST(OrvanRun, QuitGameOnNativeInputEndsTheRun) {
  std::string dir = e2e::TempDir("quit");
  std::ofstream(dir + "/native.txt") << "Login#{\"code\":\"0\"}\n@wait 0.5\nQuitGame\n";
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save",
                     "--headless", "--fixed-step", "0.02", "--seconds", "60", "--native-input", dir + "/native.txt",
                     "--log", dir + "/out.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  auto lines = e2e::Lines(e2e::ReadFile(dir + "/out.txt"));
  EXPECT_NE(LineWith(lines, "================> OnNativeMessage : QuitGame"), "");
  std::string end = LineWith(lines, "run ended");
  EXPECT_NE(end.find("(quit)"), std::string::npos) << end;
  // quit came half a second after the first message, long before the 60 s limit
  EXPECT_EQ(end.find("game time 6"), std::string::npos) << end;
}

TEST(OrvanRun, QuitGameFromStandardInput) {
  std::string dir = e2e::TempDir("stdin");
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--save", dir + "/save",
                     "--headless", "--seconds", "30", "--native-input", "-"},
                    60, "QuitGame\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("(quit)"), std::string::npos) << r.out;
}

TEST(OrvanRun, BadArgumentsFailClearly) {
  auto missing = e2e::Run({e2e::Tool("orvan"), "run", "--data", "/nonexistent/orvan-data", "--frames", "1"});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_NE(missing.out.find("/nonexistent/orvan-data"), std::string::npos) << missing.out;
  auto screen = e2e::Run({e2e::Tool("orvan"), "run", "--data", DevData(), "--screen", "wide"});
  EXPECT_NE(screen.exitCode, 0);
  EXPECT_NE(screen.out.find("WxH"), std::string::npos) << screen.out;
}

}  // namespace

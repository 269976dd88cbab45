// How a run ends: by its limit after scripts registered with engine services.
#include <gtest/gtest.h>

#include "process.h"

namespace {

std::vector<std::string> RunArgs(const std::string& data, const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> argv{e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--headless"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

TEST(RunEnd, ScriptsThatRegisteredAMemoryWarningEndTheRunCleanly) {
  std::string dir = e2e::TempDir("memwarn");
  std::string data = e2e::PackFixture("lifecycle", dir);
  // Before, the manager's destructor reached the application's handlers after they were gone
  // and the process aborted at exit.
  auto r = e2e::Run(RunArgs(data, dir, {"--fixed-step", "0.02", "--frames", "60"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.out.find("fixture: OnQuit"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("orvan: run ended after 60 frames"), std::string::npos) << r.out;
}

}  // namespace

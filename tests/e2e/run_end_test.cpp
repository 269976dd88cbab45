// How a run ends: by its limit after scripts registered with engine services, and by SIGINT or
// SIGTERM, whose first arrival quits like a native "QuitGame" and whose second ends at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>

#include "process.h"

namespace {

std::vector<std::string> RunArgs(const std::string& data, const std::string& dir, std::vector<std::string> extra) {
  std::vector<std::string> argv{e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--headless"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// The last frame count the fixture wrote into its record, -1 when none.
int LastWritten(const std::string& out) {
  static const std::regex wrote(R"(fixture: wrote frames (\d+))");
  int last = -1;
  for (std::sregex_iterator it(out.begin(), out.end(), wrote), end; it != end; ++it) last = std::stoi((*it)[1]);
  return last;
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

TEST(RunEnd, TheFirstSignalQuitsAtTheNextFrameAndTheRecordsAreSaved) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    std::string dir = e2e::TempDir("signal" + std::to_string(sig));
    std::string data = e2e::PackFixture("lifecycle", dir);
    e2e::Child run(RunArgs(data, dir, {"--seconds", "120"}));
    ASSERT_TRUE(run.WaitFor("fixture: wrote frames 5", 60)) << run.out();
    run.Signal(sig);
    auto r = run.Finish(30);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(sig == SIGINT ? "SIGINT received" : "SIGTERM received"), std::string::npos) << r.out;
    size_t onQuit = r.out.find("fixture: OnQuit");
    ASSERT_NE(onQuit, std::string::npos) << r.out;
    size_t ended = r.out.find("orvan: run ended after ");
    ASSERT_NE(ended, std::string::npos) << r.out;
    EXPECT_GT(ended, onQuit);
    EXPECT_NE(r.out.find("(quit)", ended), std::string::npos) << r.out.substr(ended);

    // What the last frame wrote, just before the quit, is what the next run reads.
    int last = LastWritten(r.out);
    ASSERT_GE(last, 5);
    auto next = e2e::Run(RunArgs(data, dir, {"--fixed-step", "0.02", "--frames", "40"}));
    EXPECT_EQ(next.exitCode, 0) << next.out;
    EXPECT_NE(next.out.find("fixture: previous frames " + std::to_string(last) + "\n"), std::string::npos)
        << "last written " << last << "\n" << next.out;
  }
}

TEST(RunEnd, ASecondSignalEndsTheProcessAtOnce) {
  std::string dir = e2e::TempDir("signal2");
  std::string data = e2e::PackFixture("lifecycle", dir);
  std::ofstream(dir + "/native.txt") << "SlowQuit\n";  // OnQuit then spins for 30 s
  e2e::Child run(RunArgs(data, dir, {"--seconds", "120", "--native-input", dir + "/native.txt"}));
  ASSERT_TRUE(run.WaitFor("fixture: slow quit armed", 60)) << run.out();
  run.Signal(SIGINT);
  ASSERT_TRUE(run.WaitFor("fixture: OnQuit", 30)) << run.out();
  run.Signal(SIGINT);
  auto r = run.Finish(10);
  EXPECT_EQ(r.signal, SIGINT) << r.out;
  EXPECT_EQ(r.out.find("slow quit done"), std::string::npos) << r.out;
}

}  // namespace

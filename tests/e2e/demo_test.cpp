// `orvan demo` end to end: it packs data/demo-content, serves it from loopback servers of its own,
// boots it in production mode and prints a summary of what each side saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "process.h"

namespace {

TEST(Demo, PacksDownloadsRunsTheScriptsAndTalksToTheGameServer) {
  auto r = e2e::Run({e2e::Tool("orvan"), "demo", "--seconds", "2"}, 90);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const size_t summary = r.out.find("orvan demo summary");
  ASSERT_NE(summary, std::string::npos) << r.out;
  const std::string s = r.out.substr(summary);

  // the signed boot: server information asked for, every signature good
  EXPECT_NE(s.find("signed requests: "), std::string::npos) << s;
  EXPECT_NE(s.find(" audit"), std::string::npos) << s;
  EXPECT_EQ(s.find("(bad signature)"), std::string::npos) << s;
  // the script bundle and the preloaded art came from the content server
  for (const char* bundle : {" lua.ab", " default_demo_logo.png.ab", " default_demo_ui_atlas_desc.asset.ab"})
    EXPECT_NE(s.find(bundle), std::string::npos) << bundle << "\n" << s;
  // the scripts from that bundle ran, found the art and got their message echoed
  for (const char* line : {"\n    Init\n    Start\n", "texture logo.png is 16x16", "atlas sprite 'logo' found",
                           "the game server echoed message 100: hello from the demo",
                           "1 s of game time, ", "OnQuit after "})
    EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
  EXPECT_NE(s.find("game server: 1 connections, received message 100 \"hello from the demo\""), std::string::npos)
      << s;

  // the throw-away folder (key pair, packed content, bundle cache) is gone
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("packed \\S+ into (\\S+)"))) << r.out;
  EXPECT_FALSE(std::filesystem::exists(m[1].str())) << m[1];
}

}  // namespace

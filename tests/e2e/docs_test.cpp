// The documents' commands and examples, run as a new user would paste them on a fresh clone. The
// commands, files and expected lines are read from the pages themselves (doc_blocks.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "doc_blocks.h"
#include "process.h"

namespace {

struct Doc {
  std::vector<e2e::DocBlock> blocks;
  std::string Text(const std::string& kind, const std::string& name) const { return e2e::DocText(blocks, kind, name); }
};

Doc ReadDoc(const std::string& relative) { return {e2e::DocBlocks(e2e::ReadFile(e2e::SourceDir() + "/" + relative))}; }

TEST(Docs, TheReadmeFirstRunPlaysTheDemoFromItsSourceTreeAndPacked) {
  Doc readme = ReadDoc("README.md");
  const std::string commands = readme.Text("run", "readme"), expected = readme.Text("output", "readme");
  ASSERT_NE(commands.find("--source data/demo-content"), std::string::npos) << commands;
  ASSERT_FALSE(expected.empty());

  auto r = e2e::RunShell(e2e::CloneLikeDir("readme"), commands);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // the demo ran from the source tree, then again on the packed data directory
  const size_t packed = r.out.find("orvan-pack: wrote ");
  ASSERT_NE(packed, std::string::npos) << r.out;
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out.substr(0, packed), expected)) << r.out;
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out.substr(packed), expected)) << r.out;
  // simulation mode never asks for server information, even with a production configuration
  EXPECT_EQ(r.out.find("GetServerInfoState Enter!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Can't Find ZipFile"), std::string::npos) << r.out;
}

TEST(Docs, TheDevserverWalkthroughRunsTheDemoAgainstTheDevelopmentServers) {
  Doc page = ReadDoc("docs/devserver.md");
  const std::string commands = page.Text("run", "walkthrough"), expected = page.Text("output", "walkthrough");
  ASSERT_NE(commands.find("orvan-devserver --content"), std::string::npos) << commands;
  ASSERT_FALSE(expected.empty());

  const std::string dir = e2e::CloneLikeDir("walkthrough");
  auto r = e2e::RunShell(dir, commands);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // production boot: server information, signed manifest and downloads, then the game connection
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out, expected)) << r.out;

  // the configuration the page writes is the demo's own with only the two server keys added
  auto written = nlohmann::json::parse(e2e::ReadFile(dir + "/build/dev/out/data/config.game"));
  for (const char* key : {"ServerUrl", "DemoGameUrl"}) {
    EXPECT_TRUE(written.contains(key)) << key;
    written.erase(key);
  }
  EXPECT_EQ(written, nlohmann::json::parse(e2e::ReadFile(e2e::SourceDir() + "/data/demo-content/data/config.game")));
}

TEST(Docs, TheScriptingExampleRunsFromItsSourceTreeAndPacked) {
  Doc page = ReadDoc("docs/scripting.md");
  const std::string dir = e2e::CloneLikeDir("scripting");
  int files = 0;
  for (auto& b : page.blocks)
    if (b.kind == "file") {
      std::filesystem::create_directories(std::filesystem::path(dir + "/" + b.name).parent_path());
      std::ofstream(dir + "/" + b.name) << b.text;
      ++files;
    }
  ASSERT_GE(files, 3);  // at least the pack rules, the configuration and the main module
  const std::string expected = page.Text("output", "scripting");
  ASSERT_FALSE(expected.empty());

  auto r = e2e::RunShell(dir, page.Text("run", "scripting"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const size_t packed = r.out.find("orvan-pack: wrote ");
  ASSERT_NE(packed, std::string::npos) << r.out;
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out.substr(0, packed), expected)) << r.out;
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out.substr(packed), expected)) << r.out;
  // the API listing and the stubs the page points at
  EXPECT_NE(r.out.find("OrvanClient.GameConfig.GetClientConfig(key: string, defaultValue: string) -> string"),
            std::string::npos);
  for (const char* stub : {"/build/hello/stubs/Engine.lua", "/build/hello/stubs/OrvanClient.lua"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + stub)) << stub;
}

}  // namespace

/*
 * Tests EncryptConfig both by direct call and through the built packer run by a shell. The direct
 * tests seal a small configuration that GameConfig then loads from a scratch data directory, and
 * feed in inputs that must be refused without leaving output. The last test checks exit statuses,
 * stderr and a key passed in the environment, then decrypts the result with GameTool in this
 * process. The fixture redirects the global data and save paths before each test, so they must be
 * set before GameConfig::Init.
 */
#include "tools/orvan-pack/encrypt_config.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/file_io.h"
#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/store/preference_store.h"
#include "host/platform/game_config.h"
#include "host/platform/game_tool.h"
#include "host/platform/user_record.h"

namespace fs = std::filesystem;
using OrvanClient::GameConfig;
using OrvanClient::GameTool;

namespace {

class EncryptConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    engine::Paths::SetDataDir((dir_ / "data").string());
    engine::Paths::SetSaveDir((dir_ / "save").string());
    GameConfig::Reset();
  }
  void TearDown() override {
    GameConfig::Reset();
    OrvanClient::UserRecord::DestroyInstance();
    engine::PreferenceStore::ReleaseDefault();
  }
  fs::path Write(const std::string& name, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone reads it.
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  static std::string ReadAll(const fs::path& p) {
    return engine::ReadWholeFile(p.string()).value_or("");
  }
  // Runs the built tool; returns its exit status, stderr in `err`.
  int RunTool(const std::string& args, std::string& err, const std::string& env = "") {
    const fs::path errFile = dir_ / "stderr.txt";
    // A NAME=value in env precedes the command, so the shell sets it for that one run and the test
    // process keeps its own environment.
    const std::string cmd = env + " '" + std::string(ORVAN_PACK_EXE) + "' " + args + " >/dev/null 2>'" +
                            errFile.string() + "'";
    const int status = std::system(cmd.c_str());
    err = ReadAll(errFile);
    // std::system returns a wait status, not the exit code, so it must be unpacked; -1 stands for
    // a shell that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  engine::ScopedTempDir tmp_{"orvan-pack"};
  // Bound to tmp_, so it must stay declared after it: members are initialized in declaration
  // order.
  const fs::path& dir_ = tmp_.path();
};

const char* kConfig = R"({
  "ChannelID": "7", "VerifyMode": 1, "LogShow": true, "ServerUrl": "http://127.0.0.1:8080/",
  "PreloadAssets": ["Assets/AssetPackage/UI/Atlas/common.png"]
})";

TEST_F(EncryptConfigTest, EncryptedConfigIsReadBackByTheClientWithoutAPlainOne) {
  const fs::path in = Write("config.json", kConfig);
  const fs::path out = dir_ / "data" / "configx.game";
  std::string error, warnings;
  ASSERT_TRUE(orvan_pack::EncryptConfig(in.string(), out.string(), error, warnings)) << error;
  EXPECT_TRUE(warnings.empty());

  const std::string sealed = ReadAll(out);
  // DES works on 8-byte blocks, so padded output is a whole number of them.
  EXPECT_EQ(sealed.size() % 8, 0u);
  EXPECT_EQ(sealed.find("ChannelID"), std::string::npos);
  ASSERT_FALSE(fs::exists(dir_ / "data" / "config.game"));

  GameConfig::Init();
  // Each fallback passed here differs from the configured value ("1" against "7", 0 against 1,
  // false against true), so a configuration that failed to load cannot pass.
  EXPECT_EQ(GameConfig::GetClientConfig("ChannelID", "1"), "7");
  EXPECT_EQ(GameConfig::GetClientConfigInt("VerifyMode", 0), 1);
  EXPECT_TRUE(GameConfig::GetClientConfigBool("LogShow", false));
  EXPECT_EQ(GameConfig::GetServerUrl(), "http://127.0.0.1:8080/");
  EXPECT_EQ(GameConfig::GetPreloadBundles(), std::vector<std::string>{"ui_atlas_common.png.ab"});
}

TEST_F(EncryptConfigTest, RejectsInputThatIsNotAJsonObjectAndWritesNothing) {
  struct Case {
    const char* content;  // nullptr: input file missing
    const char* error;
  };
  const Case cases[] = {
      {R"({"SecretKey": "0123456789abcdef0123456789abcdef",)", "is not valid JSON (line 1, column"},
      {"", "is not valid JSON"},
      {"[1, 2]", "is not a JSON object"},
      {nullptr, "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A null content writes no file, which exercises the read failure instead of the parser.
    const fs::path in = c.content ? Write("bad.json", c.content) : dir_ / "missing.json";
    const fs::path out = dir_ / "out.game";
    std::string error, warnings;
    EXPECT_FALSE(orvan_pack::EncryptConfig(in.string(), out.string(), error, warnings));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(error.find("0123456789abcdef"), std::string::npos) << "the key must not be echoed";
    EXPECT_FALSE(fs::exists(out));
    // The output goes through a temporary file, so a refused input must not leave that behind
    // either.
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
    fs::remove(in);
  }
}

TEST_F(EncryptConfigTest, ToolExitsNonZeroOnBadInputAndUsesTheConfiguredKey) {
  std::string err;
  const fs::path bad = Write("bad.json", "{oops");
  EXPECT_EQ(RunTool("encrypt-config '" + bad.string() + "' '" + (dir_ / "x.game").string() + "'", err), 1);
  EXPECT_NE(err.find("is not valid JSON"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "x.game"));

  const fs::path good = Write("good.json", R"({"PreloadAssets": []})");
  // The JSON is valid this time, so only the five-character key can cause the failure.
  EXPECT_EQ(RunTool("encrypt-config '" + good.string() + "' '" + (dir_ / "x.game").string() + "'", err,
                    "ORVAN_CONFIG_DES_KEY=short"),
            1);
  EXPECT_NE(err.find("ORVAN_CONFIG_DES_KEY must be 8 ASCII characters"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "x.game")) << "a malformed key must not fall back to the default";

  // These fail in the command-line parser rather than in a subcommand, so only a non-zero status
  // is expected.
  EXPECT_NE(RunTool("", err), 0) << "a subcommand is required";
  EXPECT_NE(RunTool("encrypt-config only-one-arg", err), 0);

  const fs::path in = Write("config.json", R"({"PreloadAssets": [], "A": "b"})");
  const fs::path out = dir_ / "y.game";
  ASSERT_EQ(RunTool("encrypt-config '" + in.string() + "' '" + out.string() + "'", err,
                    "ORVAN_CONFIG_DES_KEY=Zq7kP2x9"),
            0)
      << err;
  const std::string sealed = ReadAll(out);
  const std::vector<uint8_t> bytes(sealed.begin(), sealed.end());
  auto decrypt = [&](const std::string& key) -> std::string {
    try {
      // The key is passed explicitly because the one given to the tool never reaches this process;
      // the IV matches since both inherit the same environment.
      const auto plain = GameTool::Decrypt(bytes, key, GameTool::mEncryptIv);
      return std::string(plain.begin(), plain.end());
    } catch (const std::exception&) {
      return "<does not decrypt>";
    }
  };
  EXPECT_EQ(decrypt("Zq7kP2x9"), R"({"PreloadAssets": [], "A": "b"})");
  // Skipped when this process already uses the same key, as both results would then be equal.
  if (GameTool::mEncryptKey != "Zq7kP2x9") {
    EXPECT_NE(decrypt(GameTool::mEncryptKey), decrypt("Zq7kP2x9"));
  }
}

}  // namespace

/*
 * Runs GameConfig against real files in a temporary directory with separate data and save folders.
 * Most tests write a config file, call Init and compare the getters, while others set values
 * directly to test parsing alone. Because the configuration, the user record and the preference
 * store outlive a single test, the fixture resets them around each one. Log capture checks both
 * that failures are reported and that no key material appears in the messages.
 */
#include "host/platform/game_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/store/preference_store.h"
#include "host/platform/game_tool.h"
#include "host/platform/user_record.h"

namespace fs = std::filesystem;
using OrvanClient::GameConfig;
using OrvanClient::GameTool;
using OrvanClient::UserRecord;

namespace {

class GameConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "save");
    // Both directories must be set before a test calls Init or opens the user record.
    engine::Paths::SetDataDir((dir_ / "data").string());
    engine::Paths::SetSaveDir((dir_ / "save").string());
    GameConfig::Reset();
  }
  // Drops the record and the store, so that the next test doesn't go on with objects from this
  // one's save folder.
  void TearDown() override {
    GameConfig::Reset();
    UserRecord::DestroyInstance();
    engine::PreferenceStore::ReleaseDefault();
  }
  void WriteData(const std::string& name, const std::string& content) {
    // Binary mode keeps encrypted bytes unchanged on every platform. The temporary stream closes
    // at the end of the statement, so the file is complete before Init reads it.
    std::ofstream(dir_ / "data" / name, std::ios::binary) << content;
  }

  // Declared before dir_, which refers to its path.
  engine::ScopedTempDir tmp_{"orvan-config"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(GameConfigTest, PlainConfigFillsClientMapPreloadListsAndServerSeed) {
  // Covers each JSON kind but null, plus a repeated member and an empty address.
  WriteData("config.game", R"({
    "GameMode": "dev", "VerifyMode": 1, "Ratio": 1.5, "Big": -12, "LogShow": true,
    "XLogEnable": false, "ServerUrl": "http://127.0.0.1:9000/", "Key": "k1", "Nested": {"a": [1]},
    "CDNUrl": "file:///opt/bundles/", "ResUrl": "",
    "PreloadAssets": ["Assets/AssetPackage/UI/Main-Panel/bg.png", "Font/Main.TTF", 7],
    "GameMode": "release"
  })");
  GameConfig::Init();

  EXPECT_EQ(GameConfig::GetClientConfig("GameMode", ""), "release") << "a later member overwrites";
  EXPECT_EQ(GameConfig::GetClientConfig("VerifyMode", ""), "1");
  EXPECT_EQ(GameConfig::GetClientConfig("Ratio", ""), "1.5");
  EXPECT_EQ(GameConfig::GetClientConfig("Big", ""), "-12");
  EXPECT_EQ(GameConfig::GetClientConfig("LogShow", ""), "True");
  EXPECT_EQ(GameConfig::GetClientConfig("XLogEnable", ""), "False");
  EXPECT_EQ(GameConfig::GetClientConfig("Nested", ""), R"({"a":[1]})");
  EXPECT_EQ(GameConfig::GetClientConfig("gamemode", "none"), "none") << "keys are case-sensitive";
  // The preload list goes to its own vectors and never into the client map.
  EXPECT_EQ(GameConfig::GetClientConfig("PreloadAssets", "none"), "none");

  // The number 7 is accepted as an element and becomes text like any other value.
  EXPECT_EQ(GameConfig::GetPreloadAssets(),
            (std::vector<std::string>{"Assets/AssetPackage/UI/Main-Panel/bg.png", "Font/Main.TTF", "7"}));
  // The first path loses the asset root, the second has none to lose; both then get lower case and
  // underscores.
  EXPECT_EQ(GameConfig::GetPreloadBundles(),
            (std::vector<std::string>{"ui_main_panel_bg.png.ab", "font_main.ttf.ab", "7.ab"}));

  EXPECT_EQ(GameConfig::GetServerConfig("version", ""), "0");
  EXPECT_EQ(GameConfig::GetVersion(), 0);
  EXPECT_EQ(GameConfig::GetServerConfig("charge_id", ""), "0");
  EXPECT_EQ(GameConfig::GetServerUrl(), "http://127.0.0.1:9000/");
  EXPECT_EQ(GameConfig::GetServerConfig("api_key", "x"), "k1");
  EXPECT_EQ(GameConfig::GetServerConfig("secret_key", "x"), "") << "copied as empty when absent";
  // The configuration doesn't seed this key, so the caller's default comes through, unlike for
  // secret_key above.
  EXPECT_EQ(GameConfig::GetServerConfig("res_url", "unseeded"), "unseeded");

  EXPECT_EQ(GameConfig::BundleBaseUrl(), "file:///opt/bundles/");
  EXPECT_EQ(GameConfig::BundleDownloadUrl(), "") << "an empty ResUrl is not applied";
}

TEST_F(GameConfigTest, TypedGettersParseStrictlyAndFallBack) {
  struct Case {
    const char* text;
    int asInt;    // with default -1
    int asBool;   // 1 true, 0 false, -1 the default
  };
  // 2147483648 is one more than a 32-bit int holds. "1" is a number but not a boolean, and "True"
  // the reverse.
  const Case cases[] = {
      {"42", 42, -1},      {" -3 ", -3, -1},       {"+8", 8, -1},      {"2147483648", -1, -1},
      {"4.0", -1, -1},     {"", -1, -1},           {"True", -1, 1},    {"TRUE", -1, 1},
      {" false\t", -1, 0}, {"1", 1, -1},           {"yes", -1, -1},    {"12abc", -1, -1},
  };
  for (const Case& c : cases) {
    GameConfig::SetClientConfig("k", c.text);
    EXPECT_EQ(GameConfig::GetClientConfigInt("k", -1), c.asInt) << '"' << c.text << '"';
    const bool viaTrue = GameConfig::GetClientConfigBool("k", true);
    const bool viaFalse = GameConfig::GetClientConfigBool("k", false);
    // Asks with both defaults: equal answers mean that the text itself decided, different ones
    // mean that the default came through, shown as -1.
    const int got = viaTrue == viaFalse ? (viaTrue ? 1 : 0) : -1;
    EXPECT_EQ(got, c.asBool) << '"' << c.text << '"';
  }
  EXPECT_EQ(GameConfig::GetClientConfigInt("absent", 9), 9);
  EXPECT_TRUE(GameConfig::GetClientConfigBool("absent", true));
}

TEST_F(GameConfigTest, ServerConfigSetClearAndVersion) {
  GameConfig::Init();  // no file: empty configuration, seeded server map
  GameConfig::SetServerConfig("version", "20240105");
  GameConfig::SetServerConfig("shenhe", "1");
  EXPECT_EQ(GameConfig::GetVersion(), 20240105);
  GameConfig::SetServerConfig("version", "1.2");
  {
    // The capture is limited to this block, so it holds only what this GetVersion call logs.
    engine::ScopedLogCapture cap;
    EXPECT_EQ(GameConfig::GetVersion(), 0);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "the server version is not an integer: 1.2"));
  }
  GameConfig::Init();  // reseeding resets the seeded keys and keeps the others
  EXPECT_EQ(GameConfig::GetServerConfig("version", ""), "0");
  EXPECT_EQ(GameConfig::GetServerConfig("shenhe", ""), "1");
  GameConfig::ClearServerConfig();
  // Even a seeded key falls back to the caller's default once the map is cleared.
  EXPECT_EQ(GameConfig::GetServerConfig("version", "gone"), "gone");
  EXPECT_EQ(GameConfig::GetServerUrl(), "");
}

TEST_F(GameConfigTest, PlainFileWinsAndEncryptedOneIsNotRead) {
  WriteData("config.game", R"({"PreloadAssets": [], "From": "plain"})");
  // Would cause a decryption error if it were read, so the absence of an error naming the file
  // shows that it was left alone.
  WriteData("configx.game", "not encrypted at all");
  engine::ScopedLogCapture cap;
  GameConfig::Init();
  EXPECT_EQ(GameConfig::GetClientConfig("From", ""), "plain");
  EXPECT_FALSE(cap->Contains(engine::LogLevel::Error, "configx.game"));
}

TEST_F(GameConfigTest, EmptyPlainFileFallsBackToEncryptedOne) {
  WriteData("config.game", "");
  const std::string json = R"({"PreloadAssets": ["a/b.prefab"], "From": "encrypted"})";
  // Sealed with the same key and IV that Init uses to decrypt, so the test needs no stored
  // ciphertext.
  const auto sealed = GameTool::Encrypt(std::vector<uint8_t>(json.begin(), json.end()),
                                        GameTool::mEncryptKey, GameTool::mEncryptIv);
  WriteData("configx.game", std::string(sealed.begin(), sealed.end()));
  GameConfig::Init();
  EXPECT_EQ(GameConfig::GetClientConfig("From", ""), "encrypted");
  // A path outside the asset root is used whole: "a/b.prefab" gives "a_b.prefab.ab".
  EXPECT_EQ(GameConfig::GetPreloadBundles(), std::vector<std::string>{"a_b.prefab.ab"});
}

TEST_F(GameConfigTest, UnusableConfigurationsLogAndLeaveAnEmptyConfiguration) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file at all
    std::string content;
    std::string error;
  };
  const std::string dataDir = (dir_ / "data").string();
  const Case cases[] = {
      {"neither file", nullptr, "",
       "GameConfig: neither config.game nor configx.game could be read in the data directory " + dataDir},
      {"not whole DES blocks", "configx.game", "0123456789", "GameConfig: configx.game does not decrypt"},
      {"wrong key or padding", "configx.game", std::string(16, '\x5a'), "GameConfig: configx.game does not decrypt"},
      // The file and where in it, never what it says: the key is in there.
      {"malformed JSON", "config.game", R"({"SecretKey": "0123456789abcdef0123456789abcdef", )",
       "GameConfig: " + dataDir + "/config.game is not valid JSON (line 1, column 51)"},
      {"malformed on a later line", "config.game",
       "{\n  \"SecretKey\": \"0123456789abcdef0123456789abcdef\",\n  \"名前\": \"é\" \"GameMode\": \"dev\"\n}",
       "GameConfig: " + dataDir + "/config.game is not valid JSON (line 3, column 13)"},
      // Found by fuzzing: the number's overflow escaped Init as an exception.
      {"number out of range", "config.game", R"({"ChannelID": "7", "Big": 1e400, "PreloadAssets": ["a.png"]})",
       "GameConfig: " + dataDir + "/config.game is not valid JSON (line 1, column 27: a number is out of range)"},
      {"not an object", "config.game", R"(["PreloadAssets"])",
       "GameConfig: " + dataDir + "/config.game is not a JSON object"},
      {"no preload list", "config.game", R"({"GameMode": "dev"})", "has no \"PreloadAssets\""},
      {"preload not an array", "config.game", R"({"PreloadAssets": "ui/a.png"})", "\"PreloadAssets\" is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameConfig::Reset();
    // Removing a file that doesn't exist is no error, so the first pass needs no check.
    fs::remove(dir_ / "data" / "config.game");
    fs::remove(dir_ / "data" / "configx.game");
    if (c.file) WriteData(c.file, c.content);

    engine::ScopedLogCapture cap;
    GameConfig::Init();
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, c.error)) << (cap->Entries().empty() ? "" : cap->Entries().back().text);
    // In the out-of-range case the file does hold a ChannelID of "7" ahead of the bad number;
    // getting the default shows that nothing of a rejected file is kept.
    EXPECT_EQ(GameConfig::GetClientConfig("ChannelID", "1"), "1");
    EXPECT_TRUE(GameConfig::GetPreloadAssets().empty());
    // The server map is seeded even when the client configuration failed.
    EXPECT_EQ(GameConfig::GetServerConfig("version", ""), "0");
    // Looks at every captured line, not just the expected one, for the key, the IV and the start
    // of the sample secret.
    for (const auto& entry : cap->Entries()) {
      EXPECT_EQ(entry.text.find(GameTool::mEncryptKey), std::string::npos) << entry.text;
      EXPECT_EQ(entry.text.find(GameTool::mEncryptIv), std::string::npos) << entry.text;
      EXPECT_EQ(entry.text.find("0123456789abcdef"), std::string::npos) << entry.text;
    }
  }
}

TEST_F(GameConfigTest, DownloadPriorityYieldsToADownloadedWholeSet) {
  struct Case {
    const char* priority;  // nullptr: key absent
    const char* downloadAll;  // nullptr: record never written
    int want;
  };
  // "1" isn't boolean text, so the record counts as not set and priority 2 stands. A negative
  // priority passes through even with everything downloaded, and an absent or unreadable one is 0.
  const Case cases[] = {
      {"2", "True", 0}, {"2", "False", 2}, {"2", nullptr, 2}, {"2", "1", 2},
      {"0", "True", 0}, {"-3", "True", -3}, {nullptr, "True", 0}, {"x", nullptr, 0},
  };
  for (const Case& c : cases) {
    GameConfig::Reset();
    // The record and the store go before their folder is deleted, so that the next GetInstance
    // starts with nothing saved from the previous case.
    UserRecord::DestroyInstance();
    engine::PreferenceStore::ReleaseDefault();
    fs::remove_all(dir_ / "save");
    if (c.priority) GameConfig::SetClientConfig("DownloadPriority", c.priority);
    if (c.downloadAll) UserRecord::GetInstance().SetString("IsDownloadAll", c.downloadAll);
    EXPECT_EQ(GameConfig::GetDownloadByPriority(), c.want)
        << (c.priority ? c.priority : "absent") << " / " << (c.downloadAll ? c.downloadAll : "absent");
  }
}

TEST_F(GameConfigTest, AllPreloadBundlesAreFollowedByScriptBundles) {
  WriteData("config.game", R"({"PreloadAssets": []})");
  GameConfig::Init();
  // Set once, after Init; the second Init below must leave it in place.
  GameConfig::SetScriptBundleSource([] { return std::vector<std::string>{"lua_main.ab", "lua_ui.ab"}; });
  EXPECT_EQ(GameConfig::GetXBundleAllPreload(), (std::vector<std::string>{"lua_main.ab", "lua_ui.ab"}));

  WriteData("config.game", R"({"PreloadAssets": ["Assets/AssetPackage/Shader/All.shader"]})");
  GameConfig::Init();
  // The preload bundle comes first, and the script bundles follow in the order their source gave
  // them.
  EXPECT_EQ(GameConfig::GetXBundleAllPreload(),
            (std::vector<std::string>{"shader_all.shader.ab", "lua_main.ab", "lua_ui.ab"}));
}

}  // namespace

/*
 * Loads the client configuration into a text map and derives the server map, preload lists and
 * bundle addresses from it. Init drives the order: GetGameConfig picks and if necessary decrypts a
 * file, ParseJson fills the client map and the lists, and the two last steps copy selected client
 * values onward. All state is static, so values set at run time are visible to every later getter.
 * Typed getters parse the stored text on each call. A failed load is logged and boot goes on with
 * the defaults.
 */
#include "host/platform/game_config.h"

#include "engine/assets/pack_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/text_position.h"
#include "engine/store/text_value.h"
#include "host/platform/file_utils.h"
#include "host/platform/game_tool.h"
#include "host/platform/user_record.h"

namespace OrvanClient {
namespace {

constexpr const char* kAssetRoot = "Assets/AssetPackage/";

// Asks for the data directory on each call, so the directory has to be set before Init.
std::vector<uint8_t> ReadPackagedFile(const char* name) {
  return FileUtils::GetFileData(FileUtils::CombinePath(engine::Paths::DataDir(), name));
}

// Strings as they are, numbers in decimal, booleans as True or False; anything else as JSON.
std::string ValueText(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return engine::BoolText(value.get<bool>());
    // The parser stores negative integers under this type and the others as unsigned, so -12 comes
    // here and 1 goes to the next case, which keeps the full 64-bit range.
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      char buf[64];
      // Writes the shortest text that reads back as the same double, whatever the locale: 1.5
      // gives "1.5". No terminator is written, hence the end pointer below.
      const auto res = std::to_chars(buf, buf + sizeof buf, value.get<double>());
      return std::string(buf, res.ptr);
    }
    // The key is still stored, with empty text, so a getter finds it and doesn't use its default.
    case nlohmann::json::value_t::null:
      return {};
    default:
      return value.dump();
  }
}

// The default stands in only for a missing key; a key stored with empty text returns that empty
// text.
std::string Lookup(const std::map<std::string, std::string>& map, const std::string& key,
                   const std::string& defaultValue) {
  const auto it = map.find(key);
  return it == map.end() ? defaultValue : it->second;
}

}  // namespace

// Neither map is emptied first: keys from an earlier run or set by hand stay unless written again,
// and only Reset clears everything. Parsing must come before the last two steps, which read the
// client map. They run even when no file was usable, so the server keys always exist afterwards.
void GameConfig::Init() {
  DefaultFont.reset();
  DefaultSprite.reset();
  DefaultAnimatorController.reset();
  std::string source;
  const std::string json = GetGameConfig(source);
  if (!json.empty()) ParseJson(json, mClientConfigMap, source);
  InitServerConfig();
  InitOtherConfig();
}

std::string GameConfig::GetGameConfig(std::string& source) {
  std::vector<uint8_t> data = ReadPackagedFile(kConfigFile);
  source = FileUtils::CombinePath(engine::Paths::DataDir(), kConfigFile);
  // An empty plain file counts as absent and leads on to the encrypted one.
  if (!data.empty()) return std::string(data.begin(), data.end());
  source = FileUtils::CombinePath(engine::Paths::DataDir(), kEncryptedConfigFile) + " (decrypted)";

  data = ReadPackagedFile(kEncryptedConfigFile);
  if (data.empty()) {
    engine::Log::Error(std::string("GameConfig: neither ") + kConfigFile + " nor " +
                       kEncryptedConfigFile + " could be read in the data directory " +
                       engine::Paths::DataDir() + "; running with an empty configuration");
    return {};
  }
  try {
    // Decrypt reports bad input by throwing, and the handler turns that into an empty result.
    data = GameTool::Decrypt(data, GameTool::mEncryptKey, GameTool::mEncryptIv);
  } catch (const std::exception& e) {
    // The reason names the failing step only, never the key or IV.
    engine::Log::Error(std::string("GameConfig: ") + kEncryptedConfigFile + " does not decrypt (" +
                       e.what() + "); running with an empty configuration");
    // With empty text Init skips ParseJson, so the failure isn't reported a second time as bad
    // JSON.
    return {};
  }
  return std::string(data.begin(), data.end());
}

void GameConfig::ParseJson(const std::string& jsonStr, std::map<std::string, std::string>& dataMap,
                           const std::string& source) {
  nlohmann::ordered_json doc;
  try {
    // The whole text is parsed before anything is stored, so an error near the end leaves dataMap
    // untouched.
    doc = nlohmann::ordered_json::parse(jsonStr);
  } catch (const nlohmann::json::exception& e) {
    // Only where: the parser's own message quotes the text it read, which may hold the signing key.
    const auto at = engine::JsonErrorPosition(jsonStr);
    // Tells a number too large for a double, such as 1e400, from a syntax error, so that the
    // message can say so without quoting the text.
    const bool range = dynamic_cast<const nlohmann::json::out_of_range*>(&e) != nullptr;
    engine::Log::Error("GameConfig: " + source + " is not valid JSON (line " + std::to_string(at.line) +
                       ", column " + std::to_string(at.column) + (range ? ": a number is out of range" : "") +
                       "); running with an empty configuration");
    return;
  }
  if (!doc.is_object()) {
    engine::Log::Error("GameConfig: " + source + " is not a JSON object; running with an empty configuration");
    return;
  }
  bool sawPreload = false;
  for (const auto& [key, value] : doc.items()) {
    if (key != "PreloadAssets") {
      // Nested objects and arrays are kept as compact JSON text, for example {"a":[1]}.
      dataMap[key] = ValueText(value);
      continue;
    }
    sawPreload = true;
    std::vector<std::string> assets;
    std::vector<std::string> bundles;
    if (value.is_array()) {
      for (const auto& element : value) {
        assets.push_back(ValueText(element));
        // Pushed in step with the asset, so entry i of one list belongs to entry i of the other.
        bundles.push_back(BundleNameOf(assets.back()));
      }
    } else {
      engine::Log::Error("GameConfig: \"PreloadAssets\" is not an array; nothing is preloaded");
    }
    // Replaces both lists together. When the value wasn't an array, the locals are empty and so
    // clear an earlier preload.
    mPreloadAsset = std::move(assets);
    mPreloadBundle = std::move(bundles);
  }
  if (!sawPreload)
    engine::Log::Error("GameConfig: the client configuration has no \"PreloadAssets\"; nothing is preloaded");
}

// The naming rule is the engine's own: "Assets/AssetPackage/UI/Main-Panel/bg.png" becomes
// "ui_main_panel_bg.png.ab".
std::string GameConfig::BundleNameOf(const std::string& assetPath) { return engine::BundleNameOf(assetPath); }

// Writes only its own keys, so other server entries survive a second Init.
void GameConfig::InitServerConfig() {
  mServerConfigMap["version"] = "0";
  mServerConfigMap["charge_id"] = "0";
  // Pairs of server key and client key. An absent client key is copied as empty text, so a later
  // GetServerConfig returns that and not the caller's default.
  static const std::pair<const char*, const char*> kCopied[] = {
      {"admin_url", "ServerUrl"}, {"secret_key", "SecretKey"}, {"api_key", "Key"},
      {"api_login", "Login"},     {"api_check", "Check"},      {"api_server", "Server"},
      {"api_report", "Report"},
  };
  for (const auto& [serverKey, clientKey] : kCopied)
    mServerConfigMap[serverKey] = GetClientConfig(clientKey, "");
}

void GameConfig::InitOtherConfig() {
  // An empty value counts as not configured and leaves the address as it was; the same holds for
  // the download address below.
  if (const std::string cdn = GetClientConfig("CDNUrl", ""); !cdn.empty()) mBundleBaseUrl = cdn;
  if (const std::string res = GetClientConfig("ResUrl", ""); !res.empty()) mBundleDownloadUrl = res;
}

std::string GameConfig::GetClientConfig(const std::string& key, const std::string& defaultValue) {
  return Lookup(mClientConfigMap, key, defaultValue);
}

int GameConfig::GetClientConfigInt(const std::string& key, int defaultValue) {
  const auto it = mClientConfigMap.find(key);
  if (it == mClientConfigMap.end()) return defaultValue;
  // Text that isn't a 32-bit integer, such as "4.0" or "2147483648", gives the default as an
  // absent key does.
  return engine::ParseInt32Text(it->second).value_or(defaultValue);
}

bool GameConfig::GetClientConfigBool(const std::string& key, bool defaultValue) {
  const auto it = mClientConfigMap.find(key);
  if (it == mClientConfigMap.end()) return defaultValue;
  return engine::ParseBoolText(it->second).value_or(defaultValue);
}

void GameConfig::SetClientConfig(const std::string& key, const std::string& value) {
  mClientConfigMap[key] = value;
}

std::string GameConfig::GetServerConfig(const std::string& key, const std::string& defaultValue) {
  return Lookup(mServerConfigMap, key, defaultValue);
}

void GameConfig::SetServerConfig(const std::string& key, const std::string& value) {
  mServerConfigMap[key] = value;
}

// Removes the seeded keys as well; they return only with the next Init or SetServerConfig.
void GameConfig::ClearServerConfig() { mServerConfigMap.clear(); }

int GameConfig::GetVersion() {
  // A missing version reads as empty text, which doesn't parse either, so it too is logged and
  // gives 0.
  const std::string text = GetServerConfig("version", "");
  if (const auto version = engine::ParseInt32Text(text)) return *version;
  engine::Log::Error("GameConfig GetVersion: the server version is not an integer: " + text);
  return 0;
}

std::string GameConfig::GetServerUrl() { return GetServerConfig("admin_url", ""); }

// A reference to the live list: the next Init or Reset changes what the caller sees.
const std::vector<std::string>& GameConfig::GetPreloadAssets() { return mPreloadAsset; }

const std::vector<std::string>& GameConfig::GetPreloadBundles() { return mPreloadBundle; }

std::vector<std::string> GameConfig::GetXBundleAllPreload() {
  std::vector<std::string> all = mPreloadBundle;
  // Without a registered source the result is just the preload bundles. The source is asked on
  // every call, so its current list is used.
  if (mScriptBundleSource) {
    const std::vector<std::string> scripts = mScriptBundleSource();
    all.insert(all.end(), scripts.begin(), scripts.end());
  }
  return all;
}

int GameConfig::GetDownloadByPriority() {
  const int priority = GetClientConfigInt("DownloadPriority", 0);
  // Only a positive priority is dropped once everything is downloaded: 2 becomes 0, while -3
  // stays. The test order also keeps the user record from being opened for 0 or less.
  if (priority > 0 && UserRecord::GetInstance().GetBool("IsDownloadAll", false)) return 0;
  return priority;
}

const std::string& GameConfig::BundleBaseUrl() { return mBundleBaseUrl; }

const std::string& GameConfig::BundleDownloadUrl() { return mBundleDownloadUrl; }

void GameConfig::SetScriptBundleSource(std::function<std::vector<std::string>()> source) {
  mScriptBundleSource = std::move(source);
}

void GameConfig::Reset() {
  mClientConfigMap.clear();
  mServerConfigMap.clear();
  mPreloadAsset.clear();
  mPreloadBundle.clear();
  mBundleBaseUrl.clear();
  mBundleDownloadUrl.clear();
  mScriptBundleSource = nullptr;
  // Gives up this class's share of the assets; they live on only while something else holds them.
  DefaultFont.reset();
  DefaultSprite.reset();
  DefaultAnimatorController.reset();
}

}  // namespace OrvanClient

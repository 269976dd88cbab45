#pragma once
// The client configuration (packaged "config.game", or the encrypted "configx.game") and the
// run-time server configuration: two maps from text to text with typed getters, the preload lists,
// and the default assets other parts fall back on. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Declared only: the default assets are held through shared_ptr, so this header needs none of the
// asset headers (the animator controller type arrives with animation).
namespace engine {
class Font;
class Sprite;
class AnimatorController;
}  // namespace engine

namespace OrvanClient {

class GameConfig {
 public:
  // Clears the default assets, reads and parses the packaged file, seeds the server map and
  // records the bundle addresses. Called once before the first frame.
  static void Init();

  static std::string GetClientConfig(const std::string& key, const std::string& defaultValue);
  // Decimal, optional sign, surrounding white space allowed; defaultValue when absent, not a
  // number or outside 32 bits.
  static int GetClientConfigInt(const std::string& key, int defaultValue);
  // "true"/"false" in any letter case, surrounding white space allowed.
  static bool GetClientConfigBool(const std::string& key, bool defaultValue);
  static void SetClientConfig(const std::string& key, const std::string& value);

  static std::string GetServerConfig(const std::string& key, const std::string& defaultValue);
  static void SetServerConfig(const std::string& key, const std::string& value);
  static void ClearServerConfig();

  // The server "version" as an integer; logs an error and returns 0 when it is not one.
  static int GetVersion();
  static std::string GetServerUrl();  // server "admin_url", empty when absent

  static const std::vector<std::string>& GetPreloadAssets();
  static const std::vector<std::string>& GetPreloadBundles();
  // All preload bundles followed by every script bundle of the bundle package.
  static std::vector<std::string> GetXBundleAllPreload();
  static int GetDownloadByPriority();

  // The bundle package reads these when it starts: the base address for locally packaged
  // bundles ("CDNUrl") and the download address ("ResUrl"); empty when the configuration has none.
  static const std::string& BundleBaseUrl();
  static const std::string& BundleDownloadUrl();

  // The bundle package registers where its list of script bundles comes from.
  static void SetScriptBundleSource(std::function<std::vector<std::string>()> source);

  // Bundle name of a preload asset path: the asset root removed, "/" and "-" turned into "_",
  // lower case, ".ab" appended.
  static std::string BundleNameOf(const std::string& assetPath);

  // Forgets every map, list, address and default asset (a fresh boot; tests).
  static void Reset();

  static inline std::shared_ptr<engine::Font> DefaultFont;
  static inline std::shared_ptr<engine::Sprite> DefaultSprite;
  static inline std::shared_ptr<engine::AnimatorController> DefaultAnimatorController;

  static constexpr const char* kConfigFile = "config.game";
  static constexpr const char* kEncryptedConfigFile = "configx.game";

 private:
  static std::string GetGameConfig(std::string& source);  // source: the file read, for messages
  static void ParseJson(const std::string& jsonStr, std::map<std::string, std::string>& dataMap,
                        const std::string& source);
  static void InitServerConfig();
  static void InitOtherConfig();

  static inline std::map<std::string, std::string> mClientConfigMap;
  static inline std::map<std::string, std::string> mServerConfigMap;
  static inline std::vector<std::string> mPreloadAsset;
  static inline std::vector<std::string> mPreloadBundle;
  static inline std::string mBundleBaseUrl;
  static inline std::string mBundleDownloadUrl;
  static inline std::function<std::vector<std::string>()> mScriptBundleSource;
};

}  // namespace OrvanClient

#include "tools/orvan-pack/encrypt_config.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/file_io.h"
#include "engine/core/text_position.h"
#include "host/platform/game_tool.h"

namespace orvan_pack {

namespace {

// GameTool falls back to the build's default when a setting is malformed, and says so only in the
// log. A packer must not do that silently: the client would be shipped a file it cannot decrypt.
bool SettingApplied(const char* name, const std::string& used, std::string& error) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0' || used == value) return true;
  error = std::string(name) + " must be 8 ASCII characters; nothing was written";
  return false;
}

}  // namespace

bool EncryptConfig(const std::string& inPath, const std::string& outPath, std::string& error,
                   std::string& warnings) {
  const std::optional<std::string> text = engine::ReadWholeFile(inPath, &error);
  if (!text) return false;
  const std::vector<uint8_t> plain(text->begin(), text->end());

  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(plain.begin(), plain.end());
  } catch (const nlohmann::json::exception&) {
    // Only the position: the parser's own message quotes the text, which may hold the signing key.
    const auto at = engine::JsonErrorPosition(*text);
    error = inPath + " is not valid JSON (line " + std::to_string(at.line) + ", column " +
            std::to_string(at.column) + ")";
    return false;
  }
  if (!doc.is_object()) {
    error = inPath + " is not a JSON object; the client configuration must be one";
    return false;
  }
  if (!doc.contains("PreloadAssets"))
    warnings += inPath + " has no \"PreloadAssets\" array; the client will preload nothing\n";
  else if (!doc["PreloadAssets"].is_array())
    warnings += inPath + ": \"PreloadAssets\" is not an array; the client will preload nothing\n";

  if (!SettingApplied("ORVAN_CONFIG_DES_KEY", OrvanClient::GameTool::mEncryptKey, error) ||
      !SettingApplied("ORVAN_CONFIG_DES_IV", OrvanClient::GameTool::mEncryptIv, error))
    return false;

  std::vector<uint8_t> sealed;
  try {
    sealed = OrvanClient::GameTool::Encrypt(plain, OrvanClient::GameTool::mEncryptKey,
                                            OrvanClient::GameTool::mEncryptIv);
  } catch (const std::exception& e) {
    error = std::string("encryption failed: ") + e.what();
    return false;
  }

  if (!engine::WriteFileAtomic(outPath,
                               std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()),
                               &error))
    return false;
  return true;
}

}  // namespace orvan_pack

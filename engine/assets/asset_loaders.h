#pragma once
// The loaders behind LoadAssetObject, one per format. Internal to the asset module (and its tests).
// Each returns null and sets `error` when the bytes are not a valid asset of its kind.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset_loader.h"
#include "engine/assets/field_json.h"

namespace engine {

struct LoadRequest {
  const std::string& path;
  std::string_view bytes;
  const TypeInfo* wanted;
  const AssetResolver& resolve;
  std::string& error;
};

std::shared_ptr<Object> LoadObjectTemplate(const LoadRequest& r);
std::shared_ptr<Object> LoadSceneAsset(const LoadRequest& r);
std::shared_ptr<Object> LoadDescriptorAsset(const LoadRequest& r);
std::shared_ptr<Object> LoadMaterial(const LoadRequest& r);
std::shared_ptr<Object> LoadShader(const LoadRequest& r);
std::shared_ptr<Object> LoadMesh(const LoadRequest& r);
std::shared_ptr<Object> LoadAnimationClip(const LoadRequest& r);
std::shared_ptr<Object> LoadAnimatorController(const LoadRequest& r);
std::shared_ptr<Object> LoadAnimatorOverrideController(const LoadRequest& r);
std::shared_ptr<Object> LoadNavMeshData(const LoadRequest& r);
std::shared_ptr<Object> LoadWav(const LoadRequest& r);
std::shared_ptr<Object> LoadOgg(const LoadRequest& r);
std::shared_ptr<Object> LoadTexture(const LoadRequest& r);
std::shared_ptr<Object> LoadFont(const LoadRequest& r);
std::shared_ptr<Object> LoadTextAsset(const LoadRequest& r);

// The context for reading the fields of the asset being loaded; resolved assets are appended to
// `keep` when given.
inline FieldReadContext ReadContextFor(const LoadRequest& r, std::vector<std::shared_ptr<Object>>* keep = nullptr) {
  FieldReadContext ctx;
  ctx.assetPath = r.path;
  ctx.resolve = &r.resolve;
  ctx.dependencies = keep;
  return ctx;
}

// Parses the bytes as a JSON object; false with "not a JSON object" otherwise.
bool ParseJsonObject(const LoadRequest& r, AssetJson& doc);

// CRC-32 of Ogg pages (polynomial 0x04C11DB7, no reflection, initial 0), over `data` with the
// page's checksum field read as zero by the caller.
uint32_t OggCrc(std::string_view data);

}  // namespace engine

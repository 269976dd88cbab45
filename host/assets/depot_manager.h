#pragma once
// The asset manager: the one place through which the host and the scripts obtain assets. It sits
// on the bundle package and adds the path convention below the asset root, integer ids for
// asynchronous loads, the finished queue that scripts poll, and typed getters over what is
// registered or lies under the configured preload list. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_handle.h"
#include "engine/assets/asset_loader.h"
#include "engine/core/log.h"
#include "engine/core/reflection.h"
#include "host/core/singleton.h"

namespace engine {
class ObjectTemplate;
class Texture2D;
class Sprite;
class Mesh;
class NavMeshData;
class AudioClip;
class AnimatorController;
class Font;
class Material;
}  // namespace engine

namespace OrvanClient {

class UIPrefabDesc;
class UIAtlasDesc;
class ModelPrefabDesc;
class ParticlePrefabDesc;
class ShaderDesc;
class MapDesc;

class DepotManager : public Singleton<DepotManager> {
 public:
  using AssetHandlePtr = std::shared_ptr<engine::AssetHandle>;
  // Optional callback of the three-argument LoadAsync: runs once when a pending load ends
  // (successfully or not), after its id is queued; never for an asset that was already loaded.
  using LoadCallback = std::function<void(engine::AssetHandle&)>;

  static constexpr const char* kAssetRoot = "Assets/AssetPackage/";

  static DepotManager& GetInstance() { return Instance(); }
  DepotManager();

  // ---- loads ----
  // Synchronous load of `paths` + asset_name (empty `paths`: the asset root) as `type` (null: any
  // kind). Takes one reference; does not register.
  AssetHandlePtr Load(const std::string& asset_name, const engine::TypeInfo* type, const std::string& paths = "");
  // Synchronous load of a script archive by the full path the package lists; the caller releases.
  AssetHandlePtr LoadScript(const std::string& name);
  // Asynchronous load of root + asset_name; takes one reference; neither registers nor queues.
  AssetHandlePtr LoadAsync(const std::string& asset_name, const engine::TypeInfo* type);
  // Asynchronous load with registration: the id (0 on failure) that the finished queue reports.
  int32_t LoadAsync(const std::string& name, const std::string& paths);
  int32_t LoadAsync(const std::string& asset_name, const std::string& paths, LoadCallback completed);
  // The layout descriptor of a name ending in "_desc" (bag_desc: layout/bag/bag_desc.asset).
  int32_t LoadUILayoutAsync(const std::string& paths);

  // ---- completion and release ----
  // The oldest finished id with success true, or 0 with success false when none is queued.
  int32_t GetFinishRequest(bool& success);
  // One reference back per request; the registration ends with the last one.
  void ReleaseAsyncAsset(int32_t asset_id);
  void ReleaseAsyncAsset(const std::string& asset_name);  // full path; unknown paths are ignored

  // ---- typed getters (paths relative to the root; empty name: nothing, silently) ----
  std::shared_ptr<engine::ObjectTemplate> GetGameObject(const std::string& asset_name);
  std::shared_ptr<engine::Texture2D> GetTexture2D(const std::string& asset_name);
  std::shared_ptr<engine::Mesh> GetMesh(const std::string& asset_name);
  std::shared_ptr<engine::NavMeshData> GetNavMeshData(const std::string& asset_name);
  std::shared_ptr<engine::AudioClip> GetAudioClipAsset(const std::string& asset_name);
  std::shared_ptr<engine::AnimatorController> GetAnimatorController(const std::string& asset_name);
  std::shared_ptr<ModelPrefabDesc> GetModelPrefabDesc(const std::string& asset_name);
  std::shared_ptr<ParticlePrefabDesc> GetParticlePrefabDesc(const std::string& asset_name);
  std::shared_ptr<MapDesc> GetMapDesc(const std::string& asset_name);
  // needParse: asset_name is a layout name ("bag_desc") turned into its descriptor path.
  std::shared_ptr<UIPrefabDesc> GetUIPrefabDesc(const std::string& asset_name, bool needParse = false);
  // asset_name is the atlas folder ("ui/bag"); the descriptor is its "ui_atlas_desc.asset".
  std::shared_ptr<UIAtlasDesc> GetUIAtlasDesc(const std::string& asset_name);
  std::shared_ptr<engine::Font> GetFont(const std::string& asset_name);
  template <typename T>
  std::shared_ptr<T> GetAssetObjWithType(const std::string& asset_name) {
    if (asset_name.empty()) return nullptr;
    return As<T>(LookupObject(GetAssetPath(asset_name), "GetAssetObjWithType"));
  }
  // Loaded synchronously on every call; the reference taken is kept for the life of the process.
  std::shared_ptr<engine::Material> GetMaterial(const std::string& asset_name);
  std::shared_ptr<ShaderDesc> GetShaderDesc(const std::string& asset_name);
  // Native only: the handle of a full path ("Assets/AssetPackage/...").
  AssetHandlePtr GetAsset(const std::string& asset_name);
  // The sprite of an atlas folder.
  std::shared_ptr<engine::Sprite> GetSprite(const std::string& bundle_name, const std::string& asset_name);

  // Native convenience for the boot: a synchronous Load of root + asset_name as T; an object of
  // another kind counts as absent. The reference is kept (the boot's defaults live for the run).
  template <typename T>
  std::shared_ptr<T> LoadAsset(const std::string& asset_name) {
    auto h = Load(asset_name, &T::StaticType());
    if (!h) return nullptr;
    auto obj = engine::AssetAsKind(h->asset(), &T::StaticType());
    if (!obj || !obj->IsA(T::StaticType())) return nullptr;
    return std::dynamic_pointer_cast<T>(obj);
  }

 private:
  std::string GetAssetPath(const std::string& assetName) const;
  std::string GetAssetPathWith(const std::string& assetName, const std::string& paths) const;
  std::string GetUILayoutPaths(const std::string& paths) const;

  AssetHandlePtr GetCacheAsset(const std::string& path) const;
  AssetHandlePtr GetPreLoadAsset(const std::string& path);
  int32_t Register(const AssetHandlePtr& h, const std::string& path);
  void OnAsyncFinished(engine::AssetHandle& h);

  // Registry, then preload list, for a full path: the handle when its object is there. `label`
  // names the getter in the message logged when neither knows the path.
  AssetHandlePtr FindLoaded(const std::string& full, const char* label,
                            engine::LogLevel level = engine::LogLevel::Error, bool pendingFromPreload = false);
  std::shared_ptr<engine::Object> LookupObject(const std::string& full, const char* label,
                                               engine::LogLevel level = engine::LogLevel::Error,
                                               bool pendingFromPreload = false);
  // GetMaterial and GetShaderDesc: a fresh synchronous load whatever the registry holds.
  std::shared_ptr<engine::Object> LoadObjectKept(const std::string& asset_name, const char* label);

  // Engine kinds must match exactly; descriptor classes and the animator controller also accept
  // derived classes.
  static bool IsOfKind(const engine::Object& obj, const engine::TypeInfo& want);
  template <typename T>
  static std::shared_ptr<T> As(const std::shared_ptr<engine::Object>& loaded) {
    // One image file serves as texture or sprite, whichever kind its path was first loaded as.
    auto obj = engine::AssetAsKind(loaded, &T::StaticType());
    if (!obj || !IsOfKind(*obj, T::StaticType())) return nullptr;
    return std::dynamic_pointer_cast<T>(obj);
  }

  int32_t asset_auto_id = 0;
  std::deque<int32_t> asset_load_finish;
  std::map<int32_t, AssetHandlePtr> asset_cache;
  std::unordered_map<std::string, int32_t> asset_nexus;
  std::string defines_paths;
  // Callbacks of requests made while their handle was still loading, by id.
  std::unordered_map<int32_t, std::vector<LoadCallback>> pending_callbacks;
};

class MaterialManager : public Singleton<MaterialManager> {
 public:
  static MaterialManager& GetInstance() { return Instance(); }
  MaterialManager() = default;
  virtual void Start(std::shared_ptr<engine::Object> matDesc, std::shared_ptr<engine::Object> ruleDesc);
  bool IsStarted() const { return mStarted; }

 protected:
  bool mStarted = false;
  std::shared_ptr<engine::Object> mMatDesc, mRuleDesc;
};

}  // namespace OrvanClient

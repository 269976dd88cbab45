/*
 * Hands out assets by path and tracks asynchronous requests by integer id. An asynchronous request
 * registers its handle in asset_cache (id to handle) and asset_nexus (full path to id); when the
 * load ends its id joins asset_load_finish, which callers drain through GetFinishRequest, and
 * ReleaseAsyncAsset later drops the registration with the last reference. Most typed getters start
 * no load for an unregistered path unless it matches the preload list: they go through
 * LookupObject and FindLoaded, then check the kind. GetMaterial and GetShaderDesc load afresh
 * instead. The two maps must change together, or path and id lookups disagree.
 */
#include "host/assets/depot_manager.h"

#include "engine/anim/animator_controller.h"
#include "engine/assets/bundle_package.h"
#include "engine/assets/descriptor_asset.h"
#include "engine/assets/object_template.h"
#include "engine/assets/text_asset.h"
#include "engine/audio/audio_clip.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "host/assets/asset_desc.h"
#include "host/assets/ui_desc.h"
#include "host/platform/game_config.h"
#include "host/world/map_desc.h"

namespace OrvanClient {
namespace {

// Present and not destroyed.
bool HasObject(const engine::AssetHandle& h) { return h.asset() && h.asset()->handle().valid(); }

}  // namespace

// The root ends in a slash, which the plain concatenation in the path helpers relies on.
DepotManager::DepotManager() : defines_paths(kAssetRoot) {}

// ---------------- paths ----------------

std::string DepotManager::GetAssetPath(const std::string& assetName) const { return defines_paths + assetName; }

// A non-empty `paths` replaces the root rather than extending it, and no separator is added:
// "a.png" with "X/" gives "X/a.png", with an empty `paths` "Assets/AssetPackage/a.png".
std::string DepotManager::GetAssetPathWith(const std::string& assetName, const std::string& paths) const {
  return (paths.empty() ? defines_paths : paths) + assetName;
}

// The folder is what precedes the last "_desc", while the file keeps the whole name: "a_desc_desc"
// gives "layout/a_desc/a_desc_desc.asset". A name without "_desc" is logged and yields an empty
// string.
std::string DepotManager::GetUILayoutPaths(const std::string& paths) const {
  const size_t at = paths.rfind("_desc");
  if (at == std::string::npos) {
    engine::Log::Error("获取Layout路径错误 paths:" + paths);
    return {};
  }
  return "layout/" + paths.substr(0, at) + "/" + paths + ".asset";
}

// ---------------- loads ----------------

DepotManager::AssetHandlePtr DepotManager::Load(const std::string& asset_name, const engine::TypeInfo* type,
                                                const std::string& paths) {
  const std::string path = GetAssetPathWith(asset_name, paths);
  auto h = engine::BundlePackage::Current().LoadAsset(path, type);
  // Logged here with the full path, so callers such as LoadObjectKept return quietly on null.
  if (!h) engine::Log::Error("load asset fail name: " + path);
  return h;
}

DepotManager::AssetHandlePtr DepotManager::LoadScript(const std::string& name) {
  auto h = engine::BundlePackage::Current().LoadAsset(name, &engine::TextAsset::StaticType());
  if (!h) engine::Log::Error("load asset fail name: " + name);
  return h;
}

// Unlike the forms that return an id, this one logs nothing when it gets no handle.
DepotManager::AssetHandlePtr DepotManager::LoadAsync(const std::string& asset_name, const engine::TypeInfo* type) {
  return engine::BundlePackage::Current().LoadAssetAsync(GetAssetPath(asset_name), type);
}

int32_t DepotManager::LoadAsync(const std::string& name, const std::string& paths) {
  return LoadAsync(name, paths, nullptr);
}

int32_t DepotManager::LoadAsync(const std::string& asset_name, const std::string& paths, LoadCallback completed) {
  const std::string path = GetAssetPathWith(asset_name, paths);
  auto h = engine::BundlePackage::Current().LoadAssetAsync(path, nullptr);
  if (!h) {
    engine::Log::Error("depot: load async asset is null paths: " + path);
    return 0;
  }
  // Registered on the first request since it was last unregistered (an id this manager does not
  // hold counts as none).
  const auto known = asset_cache.find(h->asset_id);
  // The id alone is not proof of registration: a handle numbered by an earlier manager may carry
  // an id that this one has given to another asset, hence the comparison of the handles too.
  const int32_t id = known != asset_cache.end() && known->second == h ? h->asset_id : Register(h, path);
  if (h->isDone()) {
    // Every request for a loaded asset gets its own entry; its callback is not run.
    asset_load_finish.push_back(id);
    return id;
  }
  // Still loading: one entry when it completes, however many requests came meanwhile.
  if (completed) pending_callbacks[id].push_back(std::move(completed));
  // Looks the manager up when the load ends instead of capturing `this`, so a manager that is gone
  // by then is not touched. The function is the same for each request; what differs between
  // requests waits in pending_callbacks.
  h->completed = [](engine::AssetHandle& done) {
    if (DepotManager::HasInstance()) DepotManager::Instance().OnAsyncFinished(done);
  };
  return id;
}

int32_t DepotManager::LoadUILayoutAsync(const std::string& paths) { return LoadAsync(GetUILayoutPaths(paths), "", nullptr); }

// The counter is raised before use, so ids start at 1 and 0 stays free to mean "none". The path
// stored in the handle is the key with which ReleaseAsyncAsset later clears asset_nexus.
int32_t DepotManager::Register(const AssetHandlePtr& h, const std::string& path) {
  const int32_t id = ++asset_auto_id;
  h->asset_id = id;
  h->asset_name = path;
  asset_cache[id] = h;
  asset_nexus[path] = id;
  return id;
}

void DepotManager::OnAsyncFinished(engine::AssetHandle& h) {
  // A handle released to nothing before it finished (or registered by an earlier manager
  // instance) has no id here: queueing it would report a load nobody can pick up.
  const auto it = asset_cache.find(h.asset_id);
  if (h.asset_id == 0 || it == asset_cache.end() || it->second.get() != &h) return;
  const int32_t id = h.asset_id;
  // Queued whether or not the load produced an object; a caller that picks up the id has to look
  // for the object itself.
  asset_load_finish.push_back(id);
  const auto cb = pending_callbacks.find(id);
  if (cb == pending_callbacks.end()) return;
  // Moved out and erased before any callback runs, so a callback may request or release assets,
  // and thereby change pending_callbacks, without disturbing this loop.
  auto callbacks = std::move(cb->second);
  pending_callbacks.erase(cb);
  for (auto& f : callbacks) f(h);
}

// ---------------- completion and release ----------------

int32_t DepotManager::GetFinishRequest(bool& success) {
  // Entries stand for requests, not assets: two requests for an already loaded asset put its id
  // here twice. Ids come out in the order they were queued.
  if (asset_load_finish.empty()) {
    success = false;
    return 0;
  }
  const int32_t id = asset_load_finish.front();
  asset_load_finish.pop_front();
  success = true;
  return id;
}

void DepotManager::ReleaseAsyncAsset(int32_t asset_id) {
  const auto it = asset_cache.find(asset_id);
  if (it == asset_cache.end()) {
    engine::Log::Error("depot: release asset not find asset_id:" + std::to_string(asset_id));
    return;
  }
  AssetHandlePtr h = it->second;  // keeps the handle alive past the erase below
  h->Release();
  // With two references held, the first release leaves one and stops here with the registration
  // intact; the second reaches zero and removes the id, the path and any waiting callbacks.
  if (h->refCount() > 0) return;
  asset_cache.erase(it);
  asset_nexus.erase(h->asset_name);
  pending_callbacks.erase(asset_id);
  // Clearing the id makes OnAsyncFinished ignore a load that ends after its release, and makes a
  // later LoadAsync of the same handle register under a new id.
  h->asset_id = 0;
}

void DepotManager::ReleaseAsyncAsset(const std::string& asset_name) {
  const auto it = asset_nexus.find(asset_name);
  if (it != asset_nexus.end()) ReleaseAsyncAsset(it->second);
}

// ---------------- lookups ----------------

DepotManager::AssetHandlePtr DepotManager::GetCacheAsset(const std::string& path) const {
  const auto n = asset_nexus.find(path);
  if (n == asset_nexus.end()) return nullptr;
  const auto c = asset_cache.find(n->second);
  return c == asset_cache.end() ? nullptr : c->second;
}

// An entry matches anywhere in the path, not just at its start, and the first match is enough. A
// match loads synchronously, so a getter may block here.
DepotManager::AssetHandlePtr DepotManager::GetPreLoadAsset(const std::string& path) {
  bool under = false;
  for (const auto& entry : GameConfig::GetPreloadAssets()) {
    if (path.find(entry) != std::string::npos) {
      under = true;
      break;
    }
  }
  if (!under) return nullptr;
  auto h = engine::BundlePackage::Current().LoadAsset(path, nullptr);
  // Registers only when neither the path nor the handle's id is known, so that a registered asset
  // keeps its id.
  if (h && !asset_nexus.count(path) && !asset_cache.count(h->asset_id)) Register(h, path);
  return h;
}

// Only a path that neither the registry nor the preload list provides is logged. A registered
// handle without a live object, whether still loading or failed, gives null silently.
DepotManager::AssetHandlePtr DepotManager::FindLoaded(const std::string& full, const char* label,
                                                      engine::LogLevel level, bool pendingFromPreload) {
  AssetHandlePtr h = GetCacheAsset(full);
  if (h && !HasObject(*h)) {
    // A pending atlas under the preload list is completed synchronously instead.
    if (!pendingFromPreload || h->isDone()) return nullptr;
    // Dropping the handle sends a pending atlas on to the preload step; if the list does not cover
    // its path, it is logged as not found.
    h = nullptr;
  }
  if (!h) {
    h = GetPreLoadAsset(full);
    if (!h) {
      engine::Log::Write(level, std::string("depot: Call ") + label + " Not Find asset_name: " + full);
      return nullptr;
    }
  }
  return HasObject(*h) ? h : nullptr;
}

std::shared_ptr<engine::Object> DepotManager::LookupObject(const std::string& full, const char* label,
                                                           engine::LogLevel level, bool pendingFromPreload) {
  auto h = FindLoaded(full, label, level, pendingFromPreload);
  return h ? h->asset() : nullptr;
}

std::shared_ptr<engine::Object> DepotManager::LoadObjectKept(const std::string& asset_name, const char* label) {
  if (asset_name.empty()) return nullptr;
  AssetHandlePtr h = Load(asset_name, nullptr, "");
  if (!h) return nullptr;  // Load has said why
  if (!HasObject(*h)) {
    // Reached when a handle came back without a live object; the name is logged without the root,
    // unlike the message from Load.
    engine::Log::Error(std::string("depot: Call ") + label + " Not Find asset_name: " + asset_name);
    return nullptr;
  }
  return h->asset();
}

// For example, a class derived from ModelPrefabDesc passes as ModelPrefabDesc, but one derived
// from engine::Mesh does not pass as Mesh. The exact case compares addresses, so it relies on one
// TypeInfo object per type.
bool DepotManager::IsOfKind(const engine::Object& obj, const engine::TypeInfo& want) {
  if (want.IsSubclassOf(engine::DescriptorAsset::StaticType()) ||
      want.IsSubclassOf(engine::AnimatorController::StaticType()))
    return obj.IsA(want);
  return &obj.GetType() == &want;
}

// ---------------- typed getters ----------------

#define ORVAN_DEPOT_GETTER(Type, Name, Label)                                       \
  std::shared_ptr<Type> DepotManager::Name(const std::string& asset_name) {        \
    if (asset_name.empty()) return nullptr;                                          \
    return As<Type>(LookupObject(GetAssetPath(asset_name), Label));                  \
  }
// The label is only text for the log and may differ from the method's name, as it does for
// GetModelPrefabDesc. An object of the wrong kind yields null without a message.
ORVAN_DEPOT_GETTER(engine::ObjectTemplate, GetGameObject, "GetGameObject")
ORVAN_DEPOT_GETTER(engine::Texture2D, GetTexture2D, "GetTexture2D")
ORVAN_DEPOT_GETTER(engine::Mesh, GetMesh, "GetMesh")
ORVAN_DEPOT_GETTER(engine::NavMeshData, GetNavMeshData, "GetNavMeshData")
ORVAN_DEPOT_GETTER(engine::AudioClip, GetAudioClipAsset, "GetAudioClipAsset")
ORVAN_DEPOT_GETTER(engine::AnimatorController, GetAnimatorController, "GetAnimatorController")
ORVAN_DEPOT_GETTER(ModelPrefabDesc, GetModelPrefabDesc, "ModelPrefabDesc")
ORVAN_DEPOT_GETTER(ParticlePrefabDesc, GetParticlePrefabDesc, "GetParticlePrefabDesc")
ORVAN_DEPOT_GETTER(MapDesc, GetMapDesc, "GetMapDesc")
#undef ORVAN_DEPOT_GETTER

std::shared_ptr<UIPrefabDesc> DepotManager::GetUIPrefabDesc(const std::string& asset_name, bool needParse) {
  if (asset_name.empty()) return nullptr;
  const std::string full = GetAssetPath(needParse ? GetUILayoutPaths(asset_name) : asset_name);
  // A missing layout is logged as a warning, where the other getters report an error.
  return As<UIPrefabDesc>(LookupObject(full, "GetUIPrefabDesc", engine::LogLevel::Warning));
}

std::shared_ptr<UIAtlasDesc> DepotManager::GetUIAtlasDesc(const std::string& asset_name) {
  if (asset_name.empty()) return nullptr;
  const std::string full = GetAssetPath(asset_name + "/ui_atlas_desc.asset");
  // The final true lets an atlas that is still loading be completed at once if the preload list
  // covers it, so GetSprite can succeed before the asynchronous load ends.
  return As<UIAtlasDesc>(LookupObject(full, "GetUIAtlasDesc", engine::LogLevel::Error, true));
}

std::shared_ptr<engine::Font> DepotManager::GetFont(const std::string& asset_name) {
  return GetAssetObjWithType<engine::Font>(asset_name);
}

std::shared_ptr<engine::Material> DepotManager::GetMaterial(const std::string& asset_name) {
  return As<engine::Material>(LoadObjectKept(asset_name, "GetMaterial"));
}

std::shared_ptr<ShaderDesc> DepotManager::GetShaderDesc(const std::string& asset_name) {
  return As<ShaderDesc>(LoadObjectKept(asset_name, "GetShaderDesc"));
}

DepotManager::AssetHandlePtr DepotManager::GetAsset(const std::string& asset_name) {
  if (asset_name.empty()) return nullptr;
  // The name is used as it stands, without the root in front, because callers pass a full path.
  return FindLoaded(asset_name, "GetAsset");
}

std::shared_ptr<engine::Sprite> DepotManager::GetSprite(const std::string& bundle_name, const std::string& asset_name) {
  // `bundle_name` is the atlas folder below the root, as GetUIAtlasDesc expects, and not the name
  // of a bundle.
  auto atlas = GetUIAtlasDesc(bundle_name);
  return atlas ? atlas->GetSprite(asset_name) : nullptr;
}

// ---------------- MaterialManager ----------------

void MaterialManager::Start(std::shared_ptr<engine::Object> matDesc, std::shared_ptr<engine::Object> ruleDesc) {
  // Only stores the descriptors. Null ones are accepted and still count as started; a second call
  // replaces both.
  mStarted = true;
  mMatDesc = std::move(matDesc);
  mRuleDesc = std::move(ruleDesc);
}

}  // namespace OrvanClient

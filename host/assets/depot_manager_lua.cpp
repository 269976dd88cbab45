// Script access to the asset manager: OrvanClient.DepotManager.
//
// Handles are not script values (they are shared between requests and counted natively), so the
// forms that return a handle natively give scripts the loaded object instead (nil while it loads
// or when it is missing). The callback of LoadAsync(name, paths, f) is called as f(id, object).
#include "engine/lua/lua.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/texture.h"
#include "engine/anim/animator_controller.h"
#include "engine/assets/object_template.h"
#include "engine/audio/audio_clip.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/ui/font.h"
#include "host/assets/asset_desc.h"
#include "host/assets/depot_manager.h"
#include "host/assets/ui_desc.h"
#include "host/world/map_desc.h"

namespace OrvanClient {
namespace {

using engine::lua::Out;

// Assets go to scripts as shared objects, so that a script can hand one on to a native holder
// (GameConfig.DefaultFont = font) that then shares its ownership.
std::shared_ptr<engine::Object> ObjectOf(const DepotManager::AssetHandlePtr& h) { return h ? h->asset() : nullptr; }

// Names and path roots may be nil: an absent name is an empty one (the getters give nothing,
// without a message) and an absent root stands for the asset root.
using Text = std::optional<std::string>;
std::string Of(const Text& t) { return t.value_or(std::string()); }

void BindDepotManager(lua_State* L) {
  using D = DepotManager;
  engine::lua::ClassBuilder<D>(L, "OrvanClient.DepotManager")
      .Static("GetInstance", [] { return &D::GetInstance(); })
      .Method("Load",
              [](D* d, const Text& name, const engine::TypeInfo* type, const Text& paths) {
                return ObjectOf(d->Load(Of(name), type, Of(paths)));
              },
              "asset_name, type, paths", "loads at once; the object, or nil")
      // The (name, paths) form first: a string second argument is a path root, not a type name.
      .Method("LoadAsync", [](D* d, const Text& name, const Text& paths) { return d->LoadAsync(Of(name), Of(paths)); },
              "name, paths -> id", "0 when nothing was started; the id comes back from GetFinishRequest")
      .Method("LoadAsync",
              [](D* d, const Text& name, const Text& paths, std::function<void(int32_t, std::shared_ptr<engine::Object>)> completed) {
                DepotManager::LoadCallback cb;
                if (completed)
                  cb = [completed = std::move(completed)](engine::AssetHandle& h) {
                    completed(h.asset_id, h.asset());
                  };
                return d->LoadAsync(Of(name), Of(paths), std::move(cb));
              },
              "asset_name, paths, completed: fun(id: integer, object: Engine.Object) -> id",
              "completed runs when a pending load ends")
      .Method("LoadAsync",
              [](D* d, const std::string& name, const engine::TypeInfo* type) {
                return ObjectOf(d->LoadAsync(name, type));
              },
              "asset_name, type", "the object once loaded, else nil; not registered")
      .Method("LoadUILayoutAsync", [](D* d, const Text& paths) { return d->LoadUILayoutAsync(Of(paths)); },
              "paths -> id", "the layout descriptor of a name that ends in _desc")
      .Method("ReleaseAsyncAsset", [](D* d, int32_t id) { d->ReleaseAsyncAsset(id); }, "asset_id")
      .Method("ReleaseAsyncAsset", [](D* d, const std::string& path) { d->ReleaseAsyncAsset(path); }, "asset_name",
              "the full path")
      // Scripts receive the id, then the success flag.
      .Method("GetFinishRequest",
              [](D* d, Out<bool> success) {
                bool ok = false;
                const int32_t id = d->GetFinishRequest(ok);
                success = ok;
                return id;
              },
              "-> id, success")
      .Method("GetMaterial", [](D* d, const Text& n) { return d->GetMaterial(Of(n)); }, "asset_name")
      .Method("GetShaderDesc", [](D* d, const Text& n) { return d->GetShaderDesc(Of(n)); }, "asset_name")
      .Method("GetAnimatorController", [](D* d, const Text& n) { return d->GetAnimatorController(Of(n)); },
              "asset_name")
      .Method("GetGameObject", [](D* d, const Text& n) { return d->GetGameObject(Of(n)); }, "asset_name")
      .Method("GetTexture2D", [](D* d, const Text& n) { return d->GetTexture2D(Of(n)); }, "asset_name")
      .Method("GetUIPrefabDesc",
              [](D* d, const Text& n, std::optional<bool> needParse) {
                return d->GetUIPrefabDesc(Of(n), needParse.value_or(false));
              },
              "asset_name, needParse", "needParse: the name is a layout name (ends in _desc)")
      .Method("GetUIAtlasDesc", [](D* d, const Text& n) { return d->GetUIAtlasDesc(Of(n)); }, "asset_name")
      .Method("GetModelPrefabDesc", [](D* d, const Text& n) { return d->GetModelPrefabDesc(Of(n)); },
              "asset_name")
      .Method("GetParticlePrefabDesc", [](D* d, const Text& n) { return d->GetParticlePrefabDesc(Of(n)); },
              "asset_name")
      .Method("GetMapDesc", [](D* d, const Text& n) { return d->GetMapDesc(Of(n)); }, "asset_name")
      .Method("GetMesh", [](D* d, const Text& n) { return d->GetMesh(Of(n)); }, "asset_name")
      .Method("GetNavMeshData", [](D* d, const Text& n) { return d->GetNavMeshData(Of(n)); }, "asset_name")
      .Method("GetAudioClipAsset", [](D* d, const Text& n) { return d->GetAudioClipAsset(Of(n)); },
              "asset_name")
      .Method("GetFont", [](D* d, const Text& n) { return d->GetFont(Of(n)); }, "asset_name")
      .Method("GetSprite", [](D* d, const Text& b, const Text& n) { return d->GetSprite(Of(b), Of(n)); },
              "bundle_name, asset_name");
}

}  // namespace
}  // namespace OrvanClient

ORVAN_LUA_BIND(BindCustom, 45, OrvanClient::BindDepotManager)

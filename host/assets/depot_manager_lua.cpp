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

engine::Object* ObjectOf(const DepotManager::AssetHandlePtr& h) { return h ? h->asset().get() : nullptr; }

void BindDepotManager(lua_State* L) {
  using D = DepotManager;
  engine::lua::ClassBuilder<D>(L, "OrvanClient.DepotManager")
      .Static("GetInstance", [] { return &D::GetInstance(); })
      .Method("Load",
              [](D* d, const std::string& name, const engine::TypeInfo* type, std::optional<std::string> paths) {
                return ObjectOf(d->Load(name, type, paths.value_or("")));
              })
      // The (name, paths) form first: a string second argument is a path root, not a type name.
      .Method("LoadAsync", [](D* d, const std::string& name, const std::string& paths) { return d->LoadAsync(name, paths); })
      .Method("LoadAsync",
              [](D* d, const std::string& name, const std::string& paths,
                 std::function<void(int32_t, engine::Object*)> completed) {
                DepotManager::LoadCallback cb;
                if (completed)
                  cb = [completed = std::move(completed)](engine::AssetHandle& h) {
                    completed(h.asset_id, h.asset().get());
                  };
                return d->LoadAsync(name, paths, std::move(cb));
              })
      .Method("LoadAsync", [](D* d, const std::string& name, const engine::TypeInfo* type) {
        return ObjectOf(d->LoadAsync(name, type));
      })
      .Method("LoadUILayoutAsync", &D::LoadUILayoutAsync)
      .Method("ReleaseAsyncAsset", [](D* d, int32_t id) { d->ReleaseAsyncAsset(id); })
      .Method("ReleaseAsyncAsset", [](D* d, const std::string& path) { d->ReleaseAsyncAsset(path); })
      // Scripts receive the id, then the success flag.
      .Method("GetFinishRequest", [](D* d, Out<bool> success) {
        bool ok = false;
        const int32_t id = d->GetFinishRequest(ok);
        success = ok;
        return id;
      })
      .Method("GetMaterial", [](D* d, const std::string& n) { return d->GetMaterial(n).get(); })
      .Method("GetShaderDesc", [](D* d, const std::string& n) { return d->GetShaderDesc(n).get(); })
      .Method("GetAnimatorController", [](D* d, const std::string& n) { return d->GetAnimatorController(n).get(); })
      .Method("GetGameObject", [](D* d, const std::string& n) { return d->GetGameObject(n).get(); })
      .Method("GetTexture2D", [](D* d, const std::string& n) { return d->GetTexture2D(n).get(); })
      .Method("GetUIPrefabDesc", [](D* d, const std::string& n, std::optional<bool> needParse) {
        return d->GetUIPrefabDesc(n, needParse.value_or(false)).get();
      })
      .Method("GetUIAtlasDesc", [](D* d, const std::string& n) { return d->GetUIAtlasDesc(n).get(); })
      .Method("GetModelPrefabDesc", [](D* d, const std::string& n) { return d->GetModelPrefabDesc(n).get(); })
      .Method("GetParticlePrefabDesc", [](D* d, const std::string& n) { return d->GetParticlePrefabDesc(n).get(); })
      .Method("GetMapDesc", [](D* d, const std::string& n) { return d->GetMapDesc(n).get(); })
      .Method("GetMesh", [](D* d, const std::string& n) { return d->GetMesh(n).get(); })
      .Method("GetNavMeshData", [](D* d, const std::string& n) { return d->GetNavMeshData(n).get(); })
      .Method("GetAudioClipAsset", [](D* d, const std::string& n) { return d->GetAudioClipAsset(n).get(); })
      .Method("GetFont", [](D* d, const std::string& n) { return d->GetFont(n).get(); })
      .Method("GetSprite", [](D* d, const std::string& b, const std::string& n) { return d->GetSprite(b, n).get(); });
}

}  // namespace
}  // namespace OrvanClient

ORVAN_LUA_BIND(BindCustom, 45, OrvanClient::BindDepotManager)

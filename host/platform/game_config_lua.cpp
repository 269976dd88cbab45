// OrvanClient.GameConfig as scripts see it (BindCustom, position 32).
#include "engine/anim/animator_controller.h"
#include "engine/lua/lua.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "host/platform/game_config.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// The default assets belong to native code (shared ownership); from a script, only clearing or
// keeping the current one can be expressed safely.
template <typename T>
void SetDefaultAsset(std::shared_ptr<T>& slot, T* v, const char* name) {
  if (!v)
    slot.reset();
  else if (v != slot.get())
    throw engine::lua::LuaError(std::string("GameConfig.") + name + " takes nil or its current asset");
}

void BindGameConfig(lua_State* L) {
  ClassBuilder<GameConfig>(L, "OrvanClient.GameConfig")
      .Static("GetClientConfig", &GameConfig::GetClientConfig)
      .Static("GetClientConfigInt", &GameConfig::GetClientConfigInt)
      .Static("GetClientConfigBool", &GameConfig::GetClientConfigBool)
      .Static("GetServerConfig", &GameConfig::GetServerConfig)
      .Static("SetServerConfig", &GameConfig::SetServerConfig)
      .Static("ClearServerConfig", &GameConfig::ClearServerConfig)
      .Static("GetDownloadByPriority", &GameConfig::GetDownloadByPriority)
      .StaticProperty(
          "DefaultFont", [] { return GameConfig::DefaultFont; },
          [](engine::Font* f) { SetDefaultAsset(GameConfig::DefaultFont, f, "DefaultFont"); })
      .StaticProperty(
          "DefaultSprite", [] { return GameConfig::DefaultSprite; },
          [](engine::Sprite* s) { SetDefaultAsset(GameConfig::DefaultSprite, s, "DefaultSprite"); })
      .StaticProperty(
          "DefaultAnimatorController", [] { return GameConfig::DefaultAnimatorController; },
          [](engine::AnimatorController* c) {
            SetDefaultAsset(GameConfig::DefaultAnimatorController, c, "DefaultAnimatorController");
          });
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 32, BindGameConfig)

}  // namespace OrvanClient

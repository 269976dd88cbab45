// OrvanClient.GameConfig as scripts see it (BindCustom, position 32).
#include "engine/anim/animator_controller.h"
#include "engine/lua/lua.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "host/platform/game_config.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;


void BindGameConfig(lua_State* L) {
  ClassBuilder<GameConfig>(L, "OrvanClient.GameConfig")
      .Static("GetClientConfig", &GameConfig::GetClientConfig, "key, defaultValue")
      .Static("GetClientConfigInt", &GameConfig::GetClientConfigInt, "key, defaultValue")
      .Static("GetClientConfigBool", &GameConfig::GetClientConfigBool, "key, defaultValue")
      .Static("GetServerConfig", &GameConfig::GetServerConfig, "key, defaultValue")
      .Static("SetServerConfig", &GameConfig::SetServerConfig, "key, value")
      .Static("ClearServerConfig", &GameConfig::ClearServerConfig)
      .Static("GetDownloadByPriority", &GameConfig::GetDownloadByPriority)
      // Any asset of the kind that a script got from native code; the configuration shares its
      // ownership, so the asset stays loaded while it is the default. nil clears.
      .StaticProperty(
          "DefaultFont", [] { return GameConfig::DefaultFont; },
          [](std::shared_ptr<engine::Font> f) { GameConfig::DefaultFont = std::move(f); })
      .StaticProperty(
          "DefaultSprite", [] { return GameConfig::DefaultSprite; },
          [](std::shared_ptr<engine::Sprite> s) { GameConfig::DefaultSprite = std::move(s); })
      .StaticProperty(
          "DefaultAnimatorController", [] { return GameConfig::DefaultAnimatorController; },
          [](std::shared_ptr<engine::AnimatorController> c) { GameConfig::DefaultAnimatorController = std::move(c); },
          "set only by scripts");
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 32, BindGameConfig)

}  // namespace OrvanClient

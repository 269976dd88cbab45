// Engine.RenderSettings and Engine.QualitySettings as scripts see them (BindEngine, position 10).
#include "engine/lua/lua.h"
#include "engine/render/render_settings.h"
#include "engine/render/texture.h"

namespace engine::lua {
namespace {

// The lambda keeps the field's address, not its value, so each script read sees the latest write.
// The address stays valid because the fields are static members.
template <typename T>
auto Get(T* v) {
  return [v] { return *v; };
}
// T comes from the field, so the value arrives in the field's own type. It is stored with no range
// check.
template <typename T>
auto Set(T* v) {
  return [v](T x) { *v = x; };
}

void BindRenderSettings(lua_State* L) {
  using R = RenderSettings;
  // The numbers must equal the C++ FogMode values, since the fogMode property passes the mode as a
  // plain int.
  RegisterEnum(L, "Engine.FogMode", {{"Linear", 1}, {"Exponential", 2}, {"ExponentialSquared", 3}});
  // A fogMode outside 1 to 3 is stored as 3: setting 0 or 7 gives ExponentialSquared, so the enum
  // holds only named values.
  ClassBuilder<R>(L, "Engine.RenderSettings")
      .StaticProperty("fog", Get(&R::fog), Set(&R::fog))
      .StaticProperty("fogMode", [] { return static_cast<int>(R::fogMode); },
                      [](int m) { R::fogMode = static_cast<FogMode>(m < 1 || m > 3 ? 3 : m); })
      .StaticProperty("fogColor", Get(&R::fogColor), Set(&R::fogColor))
      .StaticProperty("fogDensity", Get(&R::fogDensity), Set(&R::fogDensity))
      .StaticProperty("fogStartDistance", Get(&R::fogStartDistance), Set(&R::fogStartDistance))
      .StaticProperty("fogEndDistance", Get(&R::fogEndDistance), Set(&R::fogEndDistance))
      .StaticProperty("ambientLight", Get(&R::ambientLight), Set(&R::ambientLight))
      .StaticProperty("ambientIntensity", Get(&R::ambientIntensity), Set(&R::ambientIntensity))
      .StaticProperty("reflectionIntensity", Get(&R::reflectionIntensity), Set(&R::reflectionIntensity));

  using Q = QualitySettings;
  // The level goes through functions because level_ is private and clamped on writing. Leaving out
  // the second argument counts as true, as in C++.
  ClassBuilder<Q>(L, "Engine.QualitySettings")
      .StaticProperty("names", [] { return Q::names(); })
      .Static("GetQualityLevel", &Q::GetQualityLevel, "-> level")
      .Static("SetQualityLevel", [](int level, std::optional<bool> apply) { Q::SetQualityLevel(level, apply.value_or(true)); },
              "index, applyExpensiveChanges")
      .StaticProperty("pixelLightCount", Get(&Q::pixelLightCount), Set(&Q::pixelLightCount))
      .StaticProperty("antiAliasing", Get(&Q::antiAliasing), Set(&Q::antiAliasing))
      .StaticProperty("shadowDistance", Get(&Q::shadowDistance), Set(&Q::shadowDistance))
      .StaticProperty("vSyncCount", Get(&Q::vSyncCount), Set(&Q::vSyncCount))
      .StaticProperty("masterTextureLimit", Get(&Q::masterTextureLimit), Set(&Q::masterTextureLimit));
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 10, BindRenderSettings)

}  // namespace engine::lua

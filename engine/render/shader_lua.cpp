// Engine.Shader's statics as scripts see them: property ids, the global shader state and the
// quality limit (BindEngine, position 9).
#include "engine/lua/lua.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state.h"
#include "engine/render/texture.h"

namespace engine::lua {
namespace {

// Goes through the same table as PropertyToID, so the name and id forms reach the same global. An
// unknown name gets an id here even when a getter asks for it, and keeps it from then on.
int Id(const std::string& name) { return ShaderIds::PropertyToID(name); }

// The value setters and getters are registered twice under one Lua name, told apart by the first
// argument: a string is turned into its id on every call, a number is used as the id directly.
// Scripts that set a value often can call PropertyToID once and keep the result. Keywords have no
// ids and go by string only.
void BindShader(lua_State* L) {
  using G = ShaderGlobals;
  // The maximum LOD set here is shared by all shaders, so changing it can change isSupported on
  // each of them. With levels at 300 and 200, a limit of 250 picks the second and isSupported is
  // true; a limit of 150 leaves none and it is false. A shader without levels counts as supported
  // unless the limit is negative.
  ClassBuilder<Shader>(L)
      .Static("PropertyToID", [](const std::string& name) { return Id(name); }, "name -> id")
      .Static("Find", [](const std::string& name) { return BuiltinShaders::Find(name); }, "name -> shader",
              "a built-in shader by name; nil when there is none")
      .Static("SetGlobalFloat", [](const std::string& n, float v) { G::SetFloat(Id(n), v); }, "name, value")
      .Static("SetGlobalFloat", [](int id, float v) { G::SetFloat(id, v); }, "id, value")
      .Static("SetGlobalVector", [](const std::string& n, Vector4 v) { G::SetVector(Id(n), v); }, "name, value")
      .Static("SetGlobalVector", [](int id, Vector4 v) { G::SetVector(id, v); }, "id, value")
      .Static("SetGlobalColor", [](const std::string& n, Color c) { G::SetColor(Id(n), c); }, "name, value")
      .Static("SetGlobalColor", [](int id, Color c) { G::SetColor(id, c); }, "id, value")
      .Static("SetGlobalTexture", [](const std::string& n, std::shared_ptr<Texture> t) { G::SetTexture(Id(n), std::move(t)); },
              "name, texture")
      .Static("SetGlobalTexture", [](int id, std::shared_ptr<Texture> t) { G::SetTexture(id, std::move(t)); }, "id, texture")
      .Static("GetGlobalFloat", [](const std::string& n) { return G::GetFloat(Id(n)); }, "name -> value")
      .Static("GetGlobalFloat", [](int id) { return G::GetFloat(id); }, "id -> value")
      .Static("GetGlobalVector", [](const std::string& n) { return G::GetVector(Id(n)); }, "name -> value")
      .Static("GetGlobalVector", [](int id) { return G::GetVector(id); }, "id -> value")
      .Static("EnableKeyword", [](const std::string& k) { G::EnableKeyword(k); }, "keyword")
      .Static("DisableKeyword", [](const std::string& k) { G::DisableKeyword(k); }, "keyword")
      .Static("IsKeywordEnabled", [](const std::string& k) { return G::IsKeywordEnabled(k); }, "keyword -> enabled")
      .StaticProperty("globalMaximumLOD", [] { return Shader::globalMaximumLOD(); }, [](int lod) { Shader::SetGlobalMaximumLOD(lod); },
                      "shader levels above it are not drawn")
      .Property("isSupported", [](Shader* s) { return s->ActiveLevelIndex() >= 0; }, "a level is within the quality limits");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 9, BindShader)

}  // namespace engine::lua

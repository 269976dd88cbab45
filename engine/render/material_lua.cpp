// Engine.Material and Engine.Renderer members that reflection cannot state: properties by name or
// id, keywords, the renderer's first material (BindEngine, position 10).
#include "engine/lua/lua.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"

namespace engine::lua {
namespace {

// The lambdas spell out their argument types, and that picks the C++ overload: SetFloat, GetColor
// and the like exist for both a name and an id, so a bare member pointer would be ambiguous here.
void BindMaterial(lua_State* L) {
  using M = Material;
  using S = const std::string&;
  // The id forms end up in the name forms through ShaderIds::NameOf, so both reach the same map
  // entry: a value set by id reads back by that id's name.
  ClassBuilder<Material>(L)
      .Property("shader", [](M* m) { return m->shader; }, [](M* m, std::shared_ptr<Shader> s) {
        m->shader = std::move(s);
        // Clearing the shader leaves shaderName as it was, so the material still tells which
        // shader it was meant for. The test reads m->shader because s is empty after the move.
        if (m->shader) m->shaderName = m->shader->shaderName;
      })
      .Method("HasProperty", [](M* m, S n) { return m->HasProperty(n); }, "name -> present")
      .Method("SetFloat", [](M* m, S n, float v) { m->SetFloat(n, v); }, "name, value")
      .Method("SetFloat", [](M* m, int id, float v) { m->SetFloat(id, v); }, "id, value")
      .Method("GetFloat", [](M* m, S n) { return m->GetFloat(n); }, "name -> value")
      .Method("GetFloat", [](M* m, int id) { return m->GetFloat(id); }, "id -> value")
      .Method("SetColor", [](M* m, S n, Color c) { m->SetColor(n, c); }, "name, value")
      .Method("SetColor", [](M* m, int id, Color c) { m->SetColor(id, c); }, "id, value")
      .Method("GetColor", [](M* m, S n) { return m->GetColor(n); }, "name -> value")
      .Method("GetColor", [](M* m, int id) { return m->GetColor(id); }, "id -> value")
      .Method("SetVector", [](M* m, S n, Vector4 v) { m->SetVector(n, v); }, "name, value")
      .Method("SetVector", [](M* m, int id, Vector4 v) { m->SetVector(id, v); }, "id, value")
      .Method("GetVector", [](M* m, S n) { return m->GetVector(n); }, "name -> value")
      .Method("GetVector", [](M* m, int id) { return m->GetVector(id); }, "id -> value")
      .Method("SetTexture", [](M* m, S n, std::shared_ptr<Texture> t) { m->SetTexture(n, std::move(t)); }, "name, texture")
      .Method("SetTexture", [](M* m, int id, std::shared_ptr<Texture> t) { m->SetTexture(id, std::move(t)); }, "id, texture")
      .Method("GetTexture", [](M* m, S n) { return m->GetTexture(n); }, "name -> texture")
      .Method("GetTexture", [](M* m, int id) { return m->GetTexture(id); }, "id -> texture")
      .Method("EnableKeyword", [](M* m, S k) { m->EnableKeyword(k); }, "keyword")
      .Method("DisableKeyword", [](M* m, S k) { m->DisableKeyword(k); }, "keyword")
      .Method("IsKeywordEnabled", [](M* m, S k) { return m->IsKeywordEnabled(k); }, "keyword -> enabled");

  // Both material names call the same getter and setter, so at this layer a script sees no
  // difference between them, and assigning either one replaces what the other returns. isVisible
  // is given a getter alone, with no setter beside it.
  ClassBuilder<Renderer>(L)
      .Property("material", [](Renderer* r) { return r->material(); },
                [](Renderer* r, std::shared_ptr<Material> m) { r->SetMaterial(std::move(m)); })
      .Property("sharedMaterial", [](Renderer* r) { return r->material(); },
                [](Renderer* r, std::shared_ptr<Material> m) { r->SetMaterial(std::move(m)); })
      .Property("isVisible", &Renderer::isVisible);
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 10, BindMaterial)

}  // namespace engine::lua

/*
 * Answers property lookups by name: a value stored on the material wins, then the default its
 * shader declares, then a fixed fallback. Textures skip the shader's default and give null.
 */
#include "engine/render/material.h"

namespace engine {

ORVAN_DEFINE_TYPE(Material, Object, "Engine.Material", [](auto& t) {
  t.Field("renderQueue", &Material::renderQueue);
})

Material::Material(std::shared_ptr<Shader> s) : shader(std::move(s)) {
  if (shader) shaderName = shader->shaderName;
}

bool Material::HasProperty(const std::string& n) const {
  if (shader && shader->FindProperty(n)) return true;
  // A stored value counts even when the shader does not declare the name.
  return floats.count(n) || colors.count(n) || vectors.count(n) || textures.count(n);
}

namespace {
const ShaderProperty* Declared(const std::shared_ptr<Shader>& s, const std::string& n) {
  return s ? s->FindProperty(n) : nullptr;
}
}  // namespace

float Material::GetFloat(const std::string& n) const {
  if (auto it = floats.find(n); it != floats.end()) return it->second;
  auto* p = Declared(shader, n);
  // Defaults are held as four components, and a float uses the first.
  return p ? p->defaultValue.x : 0.0f;
}

Color Material::GetColor(const std::string& n) const {
  if (auto it = colors.find(n); it != colors.end()) return it->second;
  if (auto* p = Declared(shader, n)) return {p->defaultValue.x, p->defaultValue.y, p->defaultValue.z, p->defaultValue.w};
  return Color::white();
}

Vector4 Material::GetVector(const std::string& n) const {
  if (auto it = vectors.find(n); it != vectors.end()) return it->second;
  auto* p = Declared(shader, n);
  return p ? p->defaultValue : Vector4{};
}

std::shared_ptr<Texture> Material::GetTexture(const std::string& n) const {
  auto it = textures.find(n);
  // A released texture reads as null although its entry stays in the map.
  return it != textures.end() && it->second && !it->second->released() ? it->second : nullptr;
}

int Material::effectiveRenderQueue() const {
  // Negative means no override, so 0 is a valid queue of its own.
  if (renderQueue >= 0) return renderQueue;
  return shader ? shader->renderQueue : 2000;
}

}  // namespace engine

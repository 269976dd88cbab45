#pragma once
// A material: a shader and the values of its properties, plus its enabled keywords and its render
// queue. A texture slot whose texture was released reads as empty (the shader's default).
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/core/reflection.h"
#include "engine/render/shader.h"
#include "engine/render/shader_state.h"
#include "engine/render/texture.h"

namespace engine {

class Material : public Object {
  ORVAN_TYPE(Material)
 public:
  Material() = default;
  explicit Material(std::shared_ptr<Shader> s);

  std::shared_ptr<Shader> shader;
  std::string shaderName;  // as the file names it; kept when the shader asset is absent
  int renderQueue = -1;    // -1: the shader's queue

  std::map<std::string, float> floats;
  std::map<std::string, Color> colors;
  std::map<std::string, Vector4> vectors;
  std::map<std::string, std::shared_ptr<Texture>> textures;
  std::map<std::string, Vector4> textureScaleOffset;  // xy scale, zw offset
  std::set<std::string> keywords;

  bool HasProperty(const std::string& name) const;
  void SetFloat(const std::string& name, float v) { floats[name] = v; }
  float GetFloat(const std::string& name) const;  // the shader's default when unset
  void SetColor(const std::string& name, Color c) { colors[name] = c; }
  Color GetColor(const std::string& name) const;
  void SetVector(const std::string& name, Vector4 v) { vectors[name] = v; }
  Vector4 GetVector(const std::string& name) const;
  void SetTexture(const std::string& name, std::shared_ptr<Texture> t) { textures[name] = std::move(t); }
  std::shared_ptr<Texture> GetTexture(const std::string& name) const;
  // The same by property id (ShaderIds::PropertyToID).
  void SetFloat(int id, float v) { SetFloat(ShaderIds::NameOf(id), v); }
  float GetFloat(int id) const { return GetFloat(ShaderIds::NameOf(id)); }
  void SetColor(int id, Color c) { SetColor(ShaderIds::NameOf(id), c); }
  Color GetColor(int id) const { return GetColor(ShaderIds::NameOf(id)); }
  void SetVector(int id, Vector4 v) { SetVector(ShaderIds::NameOf(id), v); }
  Vector4 GetVector(int id) const { return GetVector(ShaderIds::NameOf(id)); }
  void SetTexture(int id, std::shared_ptr<Texture> t) { SetTexture(ShaderIds::NameOf(id), std::move(t)); }
  std::shared_ptr<Texture> GetTexture(int id) const { return GetTexture(ShaderIds::NameOf(id)); }
  void EnableKeyword(const std::string& k) { keywords.insert(k); }
  void DisableKeyword(const std::string& k) { keywords.erase(k); }
  bool IsKeywordEnabled(const std::string& k) const { return keywords.count(k) != 0; }
  int effectiveRenderQueue() const;

  mutable uint64_t renderStamp = 0;  // render layer: last preparation of its textures
};

}  // namespace engine

#pragma once
// A material: a shader and the values of its properties, plus its enabled keywords.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/core/reflection.h"
#include "engine/render/shader.h"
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
  std::map<std::string, std::shared_ptr<Texture2D>> textures;
  std::map<std::string, Vector4> textureScaleOffset;  // xy scale, zw offset
  std::set<std::string> keywords;

  bool HasProperty(const std::string& name) const;
  void SetFloat(const std::string& name, float v) { floats[name] = v; }
  float GetFloat(const std::string& name) const;  // the shader's default when unset
  void SetColor(const std::string& name, Color c) { colors[name] = c; }
  Color GetColor(const std::string& name) const;
  void SetVector(const std::string& name, Vector4 v) { vectors[name] = v; }
  Vector4 GetVector(const std::string& name) const;
  void SetTexture(const std::string& name, std::shared_ptr<Texture2D> t) { textures[name] = std::move(t); }
  std::shared_ptr<Texture2D> GetTexture(const std::string& name) const;
  void EnableKeyword(const std::string& k) { keywords.insert(k); }
  void DisableKeyword(const std::string& k) { keywords.erase(k); }
  bool IsKeywordEnabled(const std::string& k) const { return keywords.count(k) != 0; }
  int effectiveRenderQueue() const;
};

}  // namespace engine

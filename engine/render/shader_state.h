#pragma once
// Shader property ids, property sheets (a material property block, the global shader state) and
// keyword sets.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "engine/math/math.h"

namespace engine {

class Texture;

// "_MainTex" -> a small integer, the same for the whole run; lookups by id skip the string.
class ShaderIds {
 public:
  static int PropertyToID(const std::string& name);
  static const std::string& NameOf(int id);  // "" for an id never given out
};

// A value a shader reads: a float, a vector (colours travel as vectors), a matrix or a texture.
using ShaderValue = std::variant<float, Vector4, Matrix4x4, std::shared_ptr<Texture>>;

// Values by property id.
class PropertySheet {
 public:
  void SetFloat(int id, float v) { values_[id] = v; }
  void SetVector(int id, Vector4 v) { values_[id] = v; }
  void SetColor(int id, Color c) { values_[id] = Vector4{c.r, c.g, c.b, c.a}; }
  void SetMatrix(int id, const Matrix4x4& m) { values_[id] = m; }
  void SetTexture(int id, std::shared_ptr<Texture> t) { values_[id] = std::move(t); }
  template <typename V>
  void Set(const std::string& name, V v) { SetValue(ShaderIds::PropertyToID(name), ShaderValue(std::move(v))); }
  void SetValue(int id, ShaderValue v) { values_[id] = std::move(v); }

  const ShaderValue* Find(int id) const {
    auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
  }
  const float* FindFloat(int id) const { return Get<float>(id); }
  const Vector4* FindVector(int id) const { return Get<Vector4>(id); }
  const Matrix4x4* FindMatrix(int id) const { return Get<Matrix4x4>(id); }
  Texture* FindTexture(int id) const {
    auto* t = Get<std::shared_ptr<Texture>>(id);
    return t ? t->get() : nullptr;
  }
  bool empty() const { return values_.empty(); }
  void Clear() { values_.clear(); }
  const std::map<int, ShaderValue>& values() const { return values_; }

 private:
  template <typename T>
  const T* Get(int id) const {
    auto* v = Find(id);
    return v ? std::get_if<T>(v) : nullptr;
  }
  std::map<int, ShaderValue> values_;
};

// Per-renderer values that override the material's without making a material per object.
class MaterialPropertyBlock : public PropertySheet {};

// Global properties and keywords. The render layer gives each draw the state in force for it as
// an immutable snapshot, so a backend or a recording may keep it.
struct GlobalShaderState {
  PropertySheet properties;
  std::set<std::string> keywords;
};

}  // namespace engine

namespace engine {

// The global shader state: properties every shader may read and keywords in force for every draw.
// Snapshot() gives the state as an immutable value, made again only after a change.
class ShaderGlobals {
 public:
  static void SetFloat(int id, float v);
  static void SetVector(int id, Vector4 v);
  static void SetColor(int id, Color c);
  static void SetMatrix(int id, const Matrix4x4& m);
  static void SetTexture(int id, std::shared_ptr<Texture> t);
  static float GetFloat(int id);
  static Vector4 GetVector(int id);
  static Texture* GetTexture(int id);
  static void EnableKeyword(const std::string& k);
  static void DisableKeyword(const std::string& k);
  static bool IsKeywordEnabled(const std::string& k);
  static std::shared_ptr<const GlobalShaderState> Snapshot();
  static void Reset();  // no properties, no keywords (tests, end of a run)
};

}  // namespace engine

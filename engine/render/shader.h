#pragma once
// A shader asset: its name, the properties it declares (with defaults) and its keywords. Drawing
// code comes with the render backends; materials and descriptor checks need only this list.
#include <string>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

enum class ShaderPropertyType { Float = 0, Range = 1, Color = 2, Vector = 3, Texture = 4 };

struct ShaderProperty {
  std::string name;  // "_MainTex"
  ShaderPropertyType type = ShaderPropertyType::Float;
  Vector4 defaultValue;       // float in x; colour and vector as xyzw
  Vector2 range;              // Range only: min, max
  std::string defaultTexture; // Texture only: "white", "black", "bump", ...
};

class Shader : public Object {
  ORVAN_TYPE(Shader)
 public:
  std::string shaderName;  // "Qen/Character"; the object's name() carries it too
  int renderQueue = 2000;
  std::vector<ShaderProperty> properties;
  std::vector<std::string> keywords;  // upper case: "GLOBAL_WEATHER"

  const ShaderProperty* FindProperty(const std::string& name) const;
  bool HasKeyword(const std::string& keyword) const;
};

}  // namespace engine

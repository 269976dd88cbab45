#pragma once
// The shaders every build has, by name, as GLSL text sources with their properties and render
// state: "UI/Default", "UI/Gray", "UI/Default Font", "Unlit/Texture", "Unlit/Color", "Simple Lit",
// "Sprites/Default", "Hidden/Blit". A material that names one of them (rather than a .shader asset)
// gets it.
#include <memory>
#include <string>
#include <vector>

#include "engine/render/material.h"
#include "engine/render/shader.h"

namespace engine {

class BuiltinShaders {
 public:
  static std::shared_ptr<Shader> Find(const std::string& name);  // null when no such built-in
  static std::vector<std::string> Names();
  // One shared material per built-in shader, for renderers and blits that were given none.
  static std::shared_ptr<Material> DefaultMaterial(const std::string& shaderName);
};

}  // namespace engine

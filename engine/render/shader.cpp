#include "engine/render/shader.h"

#include <algorithm>

namespace engine {

ORVAN_DEFINE_TYPE(Shader, Object, "Engine.Shader", [](auto& t) {
  t.Field("renderQueue", &Shader::renderQueue);
  t.Field("keywords", &Shader::keywords);
})

const ShaderProperty* Shader::FindProperty(const std::string& n) const {
  for (auto& p : properties)
    if (p.name == n) return &p;
  return nullptr;
}

bool Shader::HasKeyword(const std::string& k) const {
  return std::find(keywords.begin(), keywords.end(), k) != keywords.end();
}

}  // namespace engine

/*
 * Picks the shader level to draw under the quality limits and releases the shader's GPU handle
 * when it goes. ActiveLevelIndex takes the first level that fits, so levels must already be in
 * SortLevels' order, highest lod first.
 */
#include "engine/render/shader.h"

#include <algorithm>

namespace engine {

ORVAN_DEFINE_TYPE(Shader, Object, "Engine.Shader", [](auto& t) {
  t.Field("renderQueue", &Shader::renderQueue);
  t.Field("keywords", &Shader::keywords);
  t.Field("maximumLOD", &Shader::maximumLOD);
})

Shader::~Shader() { GpuResources::Release(gpu_.handle); }

void Shader::DestroyNow() {
  GpuResources::Release(gpu_.handle);
  // Cleared so that the destructor does not release the same handle a second time.
  gpu_ = {};
  Unregister();
}

const ShaderProperty* Shader::FindProperty(const std::string& n) const {
  for (auto& p : properties)
    if (p.name == n) return &p;
  return nullptr;
}

bool Shader::HasKeyword(const std::string& k) const {
  return std::find(keywords.begin(), keywords.end(), k) != keywords.end();
}

int Shader::ActiveLevelIndex() const {
  int limit = globalMaximumLOD_;
  // The lower limit wins: with lods 600, 300 and 100, a global limit of 400 and maximumLOD 200,
  // index 2 is returned.
  if (maximumLOD >= 0) limit = std::min(limit, maximumLOD);
  if (levels.empty()) return limit >= 0 ? 0 : -1;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i].lod <= limit) return static_cast<int>(i);
  return -1;
}

const ShaderLevel& Shader::Level(int index) const {
  static const ShaderLevel implicit;
  // Index 0 of a shader without levels lands here, and so does the -1 for nothing to draw, so
  // callers must test for -1 themselves.
  if (index < 0 || static_cast<size_t>(index) >= levels.size()) return implicit;
  return levels[index];
}

void Shader::SortLevels() {
  std::stable_sort(levels.begin(), levels.end(), [](const ShaderLevel& a, const ShaderLevel& b) { return a.lod > b.lod; });
}

}  // namespace engine

#include "tools/orvan-pack/bake_navigation.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "engine/nav/nav_bake.h"

namespace orvan_pack {

std::string BakedNavAssetPath(const std::string& sourceAssetPath) {
  return sourceAssetPath.substr(0, sourceAssetPath.size() - kNavSourceExt.size()) + ".navmesh";
}

std::string BakeNavSource(std::string_view json, std::string& error) {
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "not a JSON object";
    return {};
  }
  static const char* const kKnown[] = {"vertices",      "triangles", "agentRadius", "agentHeight",
                                       "agentMaxClimb", "agentMaxSlope", "cellSize", "cellHeight"};
  for (auto& [key, value] : doc.items())
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      error = "unknown key \"" + key + "\"";
      return {};
    }
  engine::NavBakeSettings s;
  struct {
    const char* key;
    float* into;
  } settings[] = {{"agentRadius", &s.agentRadius},     {"agentHeight", &s.agentHeight},
                  {"agentMaxClimb", &s.agentMaxClimb}, {"agentMaxSlope", &s.agentMaxSlope},
                  {"cellSize", &s.cellSize},           {"cellHeight", &s.cellHeight}};
  for (auto& [key, into] : settings)
    if (doc.contains(key)) {
      if (!doc[key].is_number()) {
        error = std::string("\"") + key + "\" must be a number";
        return {};
      }
      *into = doc[key].get<float>();
    }
  const auto& v = doc.value("vertices", nlohmann::json());
  const auto& t = doc.value("triangles", nlohmann::json());
  if (!v.is_array() || !t.is_array()) {
    error = "\"vertices\" (a list of [x, y, z]) and \"triangles\" (a list of vertex indices) are required";
    return {};
  }
  std::vector<float> vertices;
  vertices.reserve(v.size() * 3);
  for (size_t i = 0; i < v.size(); ++i) {
    const auto& p = v[i];
    if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() || !p[2].is_number()) {
      error = "vertex " + std::to_string(i) + " is not [x, y, z]";
      return {};
    }
    for (int k = 0; k < 3; ++k) vertices.push_back(p[k].get<float>());
  }
  std::vector<int> triangles;
  triangles.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i].is_number_integer()) {
      error = "triangle index " + std::to_string(i) + " is not an integer";
      return {};
    }
    triangles.push_back(t[i].get<int>());
  }
  std::string why;
  std::string baked = engine::BakeNavTileCache(vertices, triangles, s, &why);
  if (baked.empty()) error = why;
  return baked;
}

}  // namespace orvan_pack

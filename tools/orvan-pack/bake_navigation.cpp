/*
 * Turns a JSON description of level geometry into baked navigation data, returned as a string.
 * BakeNavSource refuses unknown keys, reads the agent and cell settings, then gathers one triangle
 * soup in two flat lists: the inline geometry first, then the mesh assets that AddMeshes loads
 * through the caller's reader. The order matters, because inline indices count from zero while
 * those of each mesh are shifted past the vertices already there. engine::BakeNavTileCache does
 * the baking itself. Failure shows as an empty result with the reason in error.
 */
#include "tools/orvan-pack/bake_navigation.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "engine/assets/asset_loader.h"
#include "engine/nav/nav_bake.h"
#include "engine/render/mesh.h"

namespace orvan_pack {

// The path must end in kNavSourceExt: as many characters as that extension has are cut from the
// end without comparing them.
std::string BakedNavAssetPath(const std::string& sourceAssetPath) {
  return sourceAssetPath.substr(0, sourceAssetPath.size() - kNavSourceExt.size()) + ".navmesh";
}

namespace {

// An [x, y, z] of numbers into v; false when it is not one.
bool ReadVector(const nlohmann::json& j, engine::Vector3* v) {
  // The array and size tests come first so that the indexing is valid. Whole numbers count too, so
  // [1, 0, 2.5] is accepted. On failure v keeps its value.
  if (!j.is_array() || j.size() != 3 || !j[0].is_number() || !j[1].is_number() || !j[2].is_number()) return false;
  *v = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
  return true;
}

// Mesh assets of the tree placed in the level (position, Euler rotation in degrees, scale), their
// triangles appended to the soup.
bool AddMeshes(const nlohmann::json& list, const TreeReader& readTree, std::vector<float>& vertices,
               std::vector<int>& triangles, std::string& error) {
  if (!list.is_array()) {
    error = "\"meshes\" must be a list of mesh asset paths or {\"mesh\", \"position\", \"rotation\", \"scale\"}";
    return false;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& item = list[i];
    const std::string where = "mesh " + std::to_string(i);
    // Scale starts at one because a plain path, or an object without "scale", must keep the mesh
    // at its own size; zero would collapse it to a point.
    engine::Vector3 position, rotation, scale = engine::Vector3::one();
    std::string path;
    if (item.is_string()) {
      path = item.get<std::string>();
    } else if (item.is_object() && item.contains("mesh") && item["mesh"].is_string()) {
      path = item["mesh"].get<std::string>();
      for (auto& [key, value] : item.items()) {
        engine::Vector3* into = key == "position" ? &position : key == "rotation" ? &rotation : key == "scale" ? &scale : nullptr;
        // Has to come before the test below: "mesh" has no vector to fill, so it would be reported
        // as an unknown key.
        if (key == "mesh") continue;
        if (!into) {
          error = where + ": unknown key \"" + key + "\"";
          return false;
        }
        if (!ReadVector(value, into)) {
          error = where + ": \"" + key + "\" is not [x, y, z]";
          return false;
        }
      }
    } else {
      error = where + " is neither an asset path nor an object with \"mesh\"";
      return false;
    }
    // Without a reader every path counts as missing from the tree, so a source that names meshes
    // fails with the message below.
    std::optional<std::string> bytes = readTree ? readTree(path) : std::nullopt;
    if (!bytes) {
      error = where + ": the content tree has no mesh \"" + path + "\"";
      return false;
    }
    std::string why;
    // The cast gives null both when loading failed and when the asset is of another type. An empty
    // reason means the latter, hence "not a mesh" below.
    auto mesh = std::dynamic_pointer_cast<engine::Mesh>(
        engine::LoadAssetObject(path, *bytes, &engine::Mesh::StaticType(), {}, &why));
    if (!mesh) {
      error = where + " (" + path + "): " + (why.empty() ? "not a mesh" : why);
      return false;
    }
    const engine::Matrix4x4 place = engine::Matrix4x4::TRS(position, engine::Quaternion::Euler(rotation), scale);
    // Taken before this mesh's vertices are added. With 4 vertices present the list holds 12
    // floats, so base is 4 and the mesh's index 2 becomes 6.
    const int base = static_cast<int>(vertices.size() / 3);
    for (const engine::Vector3& v : mesh->vertices) {
      engine::Vector3 w = place.MultiplyPoint(v);
      vertices.insert(vertices.end(), {w.x, w.y, w.z});
    }
    // The submeshes all index the mesh's one vertex list, so they share the same base.
    for (const auto& sub : mesh->subMeshes)
      for (int32_t index : sub) triangles.push_back(base + index);
  }
  return true;
}

}  // namespace

std::string BakeNavSource(std::string_view json, std::string& error, const TreeReader& readTree) {
  // The last argument turns exceptions off; malformed text gives a discarded value instead, which
  // the next test catches.
  auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "not a JSON object";
    return {};
  }
  // Each key read below must be listed here too, or sources using it are refused. A misspelt
  // setting such as "agentradius" is thus an error, not a silent default.
  static const char* const kKnown[] = {"vertices",      "triangles",     "meshes",   "agentRadius", "agentHeight",
                                       "agentMaxClimb", "agentMaxSlope", "cellSize", "cellHeight"};
  for (auto& [key, value] : doc.items())
    if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
      error = "unknown key \"" + key + "\"";
      return {};
    }
  // A setting the source leaves out keeps the default that NavBakeSettings gives it.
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
  // Geometry inline, from mesh assets of the tree, or both.
  const bool hasMeshes = doc.contains("meshes");
  // With "meshes" present a missing list counts as empty. Without it the fallback is null, which
  // fails the array test below, so both inline lists are then required.
  const auto& v = doc.value("vertices", hasMeshes ? nlohmann::json::array() : nlohmann::json());
  const auto& t = doc.value("triangles", hasMeshes ? nlohmann::json::array() : nlohmann::json());
  if (!v.is_array() || !t.is_array()) {
    error = "\"vertices\" (a list of [x, y, z]) and \"triangles\" (a list of vertex indices), or \"meshes\", are required";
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
    // Tests the JSON type, not the value: 2 passes and 2.0 is refused.
    if (!t[i].is_number_integer()) {
      error = "triangle index " + std::to_string(i) + " is not an integer";
      return {};
    }
    triangles.push_back(t[i].get<int>());
  }
  // Runs after the inline lists are complete, so their indices need no shift.
  if (hasMeshes && !AddMeshes(doc["meshes"], readTree, vertices, triangles, error)) return {};
  std::string why;
  std::string baked = engine::BakeNavTileCache(vertices, triangles, s, &why);
  // An empty result is the baker's sign of failure; on success error is left untouched.
  if (baked.empty()) error = why;
  return baked;
}

}  // namespace orvan_pack

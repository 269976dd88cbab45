/*
 * Keeps two process-wide stores: the table that turns property names into ids, and the global
 * shader values and keywords. Writes to the globals go through Edit, which drops the cached
 * snapshot; Snapshot copies the state again only when none is cached. A holder of an older
 * snapshot therefore keeps its values unchanged while new ones are set.
 */
#include "engine/render/shader_state.h"

#include <unordered_map>
#include <vector>

namespace engine {
namespace {
struct Ids {
  std::unordered_map<std::string, int> byName;
  std::vector<std::string> names{""};  // id 0 is no property
};
Ids& I() {
  static Ids ids;
  return ids;
}
}  // namespace

int ShaderIds::PropertyToID(const std::string& name) {
  auto& ids = I();
  // The new id is the size of names before the push, so the first name gets 1 and the next 2; for
  // a known name emplace changes nothing and the old id comes back.
  auto [it, added] = ids.byName.emplace(name, static_cast<int>(ids.names.size()));
  if (added) ids.names.push_back(name);
  return it->second;
}

// The reference points into the names vector, so copy it before registering further names. Ids out
// of range give the entry of id 0.
const std::string& ShaderIds::NameOf(int id) {
  auto& ids = I();
  return id > 0 && static_cast<size_t>(id) < ids.names.size() ? ids.names[id] : ids.names[0];
}

}  // namespace engine

namespace engine {
namespace {
struct Globals {
  GlobalShaderState state;
  std::shared_ptr<const GlobalShaderState> snapshot;
};
Globals& G() {
  static Globals g;
  return g;
}
GlobalShaderState& Edit() {
  G().snapshot.reset();
  return G().state;
}
}  // namespace

void ShaderGlobals::SetFloat(int id, float v) { Edit().properties.SetFloat(id, v); }
void ShaderGlobals::SetVector(int id, Vector4 v) { Edit().properties.SetVector(id, v); }
void ShaderGlobals::SetColor(int id, Color c) { Edit().properties.SetColor(id, c); }
void ShaderGlobals::SetMatrix(int id, const Matrix4x4& m) { Edit().properties.SetMatrix(id, m); }
void ShaderGlobals::SetTexture(int id, std::shared_ptr<Texture> t) { Edit().properties.SetTexture(id, std::move(t)); }
float ShaderGlobals::GetFloat(int id) {
  auto* v = G().state.properties.FindFloat(id);
  // A float that was never set reads as 0, which a caller cannot tell from a stored 0.
  return v ? *v : 0.0f;
}
Vector4 ShaderGlobals::GetVector(int id) {
  auto* v = G().state.properties.FindVector(id);
  return v ? *v : Vector4{};
}
Texture* ShaderGlobals::GetTexture(int id) { return G().state.properties.FindTexture(id); }
void ShaderGlobals::EnableKeyword(const std::string& k) {
  // Checked before Edit so that enabling a keyword already on keeps the snapshot and saves a copy
  // of the whole state.
  if (!G().state.keywords.count(k)) Edit().keywords.insert(k);
}
void ShaderGlobals::DisableKeyword(const std::string& k) {
  if (G().state.keywords.count(k)) Edit().keywords.erase(k);
}
bool ShaderGlobals::IsKeywordEnabled(const std::string& k) { return G().state.keywords.count(k) != 0; }

std::shared_ptr<const GlobalShaderState> ShaderGlobals::Snapshot() {
  auto& g = G();
  if (!g.snapshot) g.snapshot = std::make_shared<const GlobalShaderState>(g.state);
  return g.snapshot;
}

// Clears values and keywords but not the property ids, so ids held elsewhere stay valid.
void ShaderGlobals::Reset() { Edit() = {}; }

}  // namespace engine

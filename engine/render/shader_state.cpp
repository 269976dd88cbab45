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
  auto [it, added] = ids.byName.emplace(name, static_cast<int>(ids.names.size()));
  if (added) ids.names.push_back(name);
  return it->second;
}

const std::string& ShaderIds::NameOf(int id) {
  auto& ids = I();
  return id > 0 && static_cast<size_t>(id) < ids.names.size() ? ids.names[id] : ids.names[0];
}

}  // namespace engine

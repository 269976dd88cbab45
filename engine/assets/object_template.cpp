#include "engine/assets/object_template.h"

namespace engine {

ORVAN_DEFINE_TYPE(ObjectTemplate, Object, "Engine.ObjectTemplate", [](auto&) {})
ORVAN_DEFINE_TYPE(SceneAsset, Object, "Engine.SceneAsset", [](auto&) {})

std::vector<SceneObject*> TemplateTree::Build(Scene*, Node*, bool, int) const { return {}; }

SceneObject* ObjectTemplate::Instantiate(Node* parent, bool worldPositionStays) const {
  auto made = tree.Build(nullptr, parent, worldPositionStays, 0);
  return made.empty() ? nullptr : made.front();
}

std::vector<SceneObject*> SceneAsset::Instantiate(Scene* scene) const { return tree.Build(scene, nullptr, false); }

}  // namespace engine

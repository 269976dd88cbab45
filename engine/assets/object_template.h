#pragma once
// Object templates (".prefab") and scenes (".scene"): JSON trees of scene objects with their
// components and reflected fields. Instantiating makes real scene objects; references inside the
// tree (by local id) point into the new copy, references to assets (by path) to the loaded asset.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/reflection.h"
#include "engine/core/scene_object.h"

namespace engine {

// One component as the template describes it. References inside the template are held as
// placeholder handles {slot = local index, gen = 0} (no live object has generation 0) until
// instantiation maps them to the new objects.
struct TemplateComponent {
  const TypeInfo* type = nullptr;
  uint32_t localIndex = 0;  // placeholder slot; 0 when the file gives no id
  std::vector<std::pair<const FieldInfo*, FieldValue>> fields;
};

struct TemplateObject {
  std::string name;
  uint32_t localIndex = 0;
  bool active = true;
  int layer = 0;
  std::string tag = "Untagged";
  const TypeInfo* nodeType = nullptr;  // Engine.Node unless the template names a derived node
  TemplateComponent node;              // the node's fields (placement)
  std::vector<TemplateComponent> components;
  std::vector<TemplateObject> children;
};

// The parsed tree shared by templates and scenes.
struct TemplateTree {
  std::string path;  // for messages
  uint32_t localCount = 0;  // placeholder slots run 1..localCount
  std::vector<TemplateObject> roots;
  // Assets the tree refers to; alive as long as the tree.
  std::vector<std::shared_ptr<Object>> dependencies;

  // Makes the objects of one root (or all roots) in `scene`; fields are set before any Awake.
  std::vector<SceneObject*> Build(Scene* scene, Node* parent, bool worldPositionStays, int onlyRoot = -1) const;
};

// The asset that the typed getters call "GameObject": one root object.
class ObjectTemplate : public Object {
  ORVAN_TYPE(ObjectTemplate)
 public:
  TemplateTree tree;
  // A new copy under `parent` (or as a root of the active scene); null when the template is empty.
  SceneObject* Instantiate(Node* parent = nullptr, bool worldPositionStays = false) const;
};

class SceneAsset : public Object {
  ORVAN_TYPE(SceneAsset)
 public:
  TemplateTree tree;
  // The root objects, made in `scene` (the active scene when null).
  std::vector<SceneObject*> Instantiate(Scene* scene = nullptr) const;
  // Replaces the loaded scenes (survivors of DontDestroyOnLoad stay) by a new active scene named
  // after this asset, holding its objects.
  Scene* Open() const;
};

}  // namespace engine

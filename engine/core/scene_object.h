#pragma once
// Scene objects: a named, layered, tagged bundle of components with a node in the hierarchy.
//
// Ownership: the scene manager owns every scene object; a scene object owns its components and
// its node (component 0). Code keeps Ref<T> weak handles, never raw pointers across frames.
//
// This header also brings in the component, node, scene and instantiation headers, so that code
// working with scene objects needs one include.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/instantiate.h"
#include "engine/core/node.h"
#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/scene.h"

namespace engine {

class SceneObject : public Object {
  ORVAN_TYPE(SceneObject)
 public:
  // Made in the active scene (or `scene`), as a root, active.
  static SceneObject* Create(std::string name = "SceneObject", Scene* scene = nullptr);
  // Same, with a node of the given type (a RectNode for UI objects).
  static SceneObject* Create(std::string name, const TypeInfo& nodeType, Scene* scene = nullptr);

  Node* node() const { return node_; }
  Scene* scene() const { return scene_; }

  int layer = 0;
  std::string tag = "Untagged";

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  Component* AddComponent(const TypeInfo& type);
  template <typename T>
  T* AddComponent() { return static_cast<T*>(AddComponent(T::StaticType())); }

  Component* GetComponent(const TypeInfo& type) const;
  template <typename T>
  T* GetComponent() const { return static_cast<T*>(GetComponent(T::StaticType())); }
  std::vector<Component*> GetComponents(const TypeInfo& type) const;
  template <typename T>
  std::vector<T*> GetComponents() const;
  Component* GetComponentInChildren(const TypeInfo& type, bool includeInactive = false) const;
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    return static_cast<T*>(GetComponentInChildren(T::StaticType(), includeInactive));
  }
  std::vector<Component*> GetComponentsInChildren(const TypeInfo& type, bool includeInactive = false) const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls the reflected method `method` on every component that has it; false when none has.
  bool SendMessage(const std::string& method, const std::string& arg = "");

  // First active scene object with this name, or the object at a slash path from a root
  // ("/parent/child" or "parent/child").
  static SceneObject* Find(std::string_view nameOrPath);

 protected:
  void DestroyNow() override;

 private:
  friend class SceneAccess;
  SceneObject() = default;
  void UpdateActiveInHierarchy(bool parentActive);

  Node* node_ = nullptr;
  Scene* scene_ = nullptr;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool dying_ = false;
  std::vector<std::unique_ptr<Component>> components_;
};

template <typename T>
std::vector<T*> SceneObject::GetComponents() const {
  std::vector<T*> out;
  for (Component* c : GetComponents(T::StaticType())) out.push_back(static_cast<T*>(c));
  return out;
}

}  // namespace engine

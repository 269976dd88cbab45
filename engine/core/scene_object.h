#pragma once
// Scene objects, their node (placement in the hierarchy) and their components.
//
// Ownership: the scene manager owns every scene object; a scene object owns its components and
// its node (component 0). Code keeps Ref<T> weak handles, never raw pointers across frames.
//
// Lifecycle of a component, as the frame loop drives it:
//   Awake (once, when its scene object is first active in the hierarchy)
//   OnEnable (each time it becomes enabled and active) -> Start (once, before its first Update)
//   Update / LateUpdate every frame while enabled and active
//   OnDisable (each time it stops being enabled and active) -> OnDestroy (once, if it woke)
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/reflection.h"
#include "engine/core/routine.h"
#include "engine/math/math.h"

namespace engine {

class SceneObject;
class Node;
class Scene;

class Component : public Object {
  ORVAN_TYPE(Component)
 public:
  SceneObject* sceneObject() const { return owner_; }
  Node* node() const;
  // Enabled flag of behaviours; plain components are always enabled.
  virtual bool enabledSelf() const { return true; }
  bool isActiveAndEnabled() const;

  template <typename T>
  T* GetComponent() const;

 protected:
  virtual void Awake() {}
  virtual void OnDestroy() {}
  void DestroyNow() override;

  friend class SceneObject;
  friend class SceneManager;
  friend class Behaviour;
  SceneObject* owner_ = nullptr;
  bool awoken_ = false;
};

class Behaviour : public Component {
  ORVAN_TYPE(Behaviour)
 public:
  bool enabled() const { return enabled_; }
  void SetEnabled(bool e);
  bool enabledSelf() const override { return enabled_; }

  // Routines run on this behaviour; they end when it is destroyed or its object deactivated.
  RoutineHandle StartRoutine(Routine r);
  RoutineHandle StartRoutine(std::unique_ptr<RoutineBody> body);
  void StopRoutine(RoutineHandle h);
  void StopAllRoutines();

  // Timed calls of reflected methods by name, in game time.
  void Invoke(const std::string& method, float delay);
  void InvokeRepeating(const std::string& method, float delay, float rate);
  void CancelInvoke(const std::string& method);
  void CancelInvoke();
  bool IsInvoking(const std::string& method) const;
  bool IsInvoking() const;

  bool started() const { return started_; }

 protected:
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationFocus(bool focused) {}
  virtual void OnApplicationQuit() {}

 private:
  friend class SceneObject;
  friend class SceneManager;
  friend class Component;
  bool enabled_ = true;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not
  bool started_ = false;
  bool listed_ = false;        // in the update list
};

class Node : public Component {
  ORVAN_TYPE(Node)
 public:
  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p);
  Quaternion localRotation() const { return localRotation_; }
  void SetLocalRotation(Quaternion q);
  Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s);

  Vector3 position() const;
  void SetPosition(Vector3 p);
  Quaternion rotation() const;
  void SetRotation(Quaternion q);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  Vector3 lossyScale() const;

  Vector3 forward() const { return rotation() * Vector3::forward(); }
  Vector3 up() const { return rotation() * Vector3::up(); }
  Vector3 right() const { return rotation() * Vector3::right(); }

  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().Inverse(); }
  Vector3 TransformPoint(Vector3 p) const { return localToWorldMatrix().MultiplyPoint(p); }
  Vector3 InverseTransformPoint(Vector3 p) const { return worldToLocalMatrix().MultiplyPoint(p); }
  Vector3 TransformDirection(Vector3 d) const { return rotation() * d; }
  Vector3 InverseTransformDirection(Vector3 d) const { return rotation().Inverse() * d; }

  void Translate(Vector3 delta, bool worldSpace = false);
  void Rotate(Vector3 eulerDeg, bool worldSpace = false);
  void LookAt(Vector3 worldTarget, Vector3 worldUp = Vector3::up());

  Node* parent() const { return parent_; }
  // Re-parents; with worldPositionStays the world placement is kept, otherwise the local values.
  // A parent inside this node's own subtree is refused (logged), as is a destroyed one.
  bool SetParent(Node* newParent, bool worldPositionStays = true);
  Node* root();
  int childCount() const { return static_cast<int>(children_.size()); }
  Node* GetChild(int i) const;
  const std::vector<Node*>& children() const { return children_; }
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  bool IsChildOf(const Node* other) const;  // true for itself too
  // Child by slash-separated path of names relative to this node ("a/b/c"); nullptr when absent.
  Node* Find(std::string_view path) const;
  void DetachChildren();

  bool hasChanged = false;  // set by any placement change; cleared by whoever watches it

 protected:
  virtual void OnPlacementChanged() {}
  virtual void OnParentChanged() {}

 private:
  friend class SceneObject;
  friend class SceneManager;
  void MarkChanged();
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  Node* parent_ = nullptr;
  std::vector<Node*> children_;
};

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
  friend class SceneManager;
  friend class Node;
  friend class Component;
  friend class Behaviour;
  friend class ActivationBatch;
  SceneObject() = default;
  void UpdateActiveInHierarchy(bool parentActive);
  void Activate(Component* c);
  void Deactivate(Component* c);

  Node* node_ = nullptr;
  Scene* scene_ = nullptr;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool dying_ = false;
  std::vector<std::unique_ptr<Component>> components_;
};

class Scene {
 public:
  const std::string& name() const { return name_; }
  int handle() const { return handle_; }
  const std::vector<SceneObject*>& roots() const { return roots_; }
  bool isLoaded() const { return loaded_; }

 private:
  friend class SceneManager;
  friend class SceneObject;
  friend class Node;
  std::string name_;
  int handle_ = 0;
  bool loaded_ = true;
  std::vector<SceneObject*> roots_;
};

class SceneManager {
 public:
  static Scene* activeScene();
  // Unloads every scene but the survivors' and makes a new, empty active scene. Objects marked
  // with DontDestroyOnLoad live on in their own scene.
  static Scene* LoadScene(const std::string& name);
  static Scene* persistentScene();  // "DontDestroyOnLoad"
  static void DontDestroyOnLoad(SceneObject* obj);  // moves its root there
  static std::vector<Scene*> loadedScenes();
  static size_t objectCount();
  // Destroys every scene object at once (end of the run, tests).
  static void DestroyAll();

  // Frame loop: Start of what has not started, then Update; then LateUpdate.
  static void RunUpdate();
  static void RunLateUpdate();
  static void BroadcastApplicationPause(bool paused);
  static void BroadcastApplicationFocus(bool focused);
  static void BroadcastApplicationQuit();

 private:
  friend class SceneObject;
  friend class Node;
  friend class Behaviour;
  static void Adopt(std::unique_ptr<SceneObject> obj, Scene* scene);
  static std::unique_ptr<SceneObject> Release(SceneObject* obj);
  static void MoveRootToScene(SceneObject* root, Scene* scene);
  static void SetSceneOf(SceneObject* obj, Scene* scene);  // the object and its subtree
  static void ListForUpdate(Behaviour* b);
  static Scene* NewScene(const std::string& name);
};

// While alive, components added and objects made wake and enable only when it ends, so a
// template or a clone is complete (fields and references set) before any Awake runs.
class ActivationBatch {
 public:
  ActivationBatch();
  ~ActivationBatch();
  static bool active();
};

// Deep copy of a scene object tree through the reflected fields. References that point inside
// the original tree are remapped to the clone's counterparts; others are kept. The clone's root
// is named after the original with "(Clone)" appended.
SceneObject* Instantiate(SceneObject* original, Node* parent = nullptr, bool worldPositionStays = false);

template <typename T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}

template <typename T>
std::vector<T*> SceneObject::GetComponents() const {
  std::vector<T*> out;
  for (Component* c : GetComponents(T::StaticType())) out.push_back(static_cast<T*>(c));
  return out;
}

}  // namespace engine

#pragma once
// A scene object's placement: local position, rotation and scale relative to its parent node,
// and its place among its siblings.
//
// Modules add node kinds of their own (rect nodes for the UI) by deriving from Node and giving the
// type to SceneObject::Create; OnPlacementChanged and OnParentChanged tell them what moved.
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/sibling_list.h"
#include "engine/math/math.h"

namespace engine {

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
  SiblingView<Node> children() const { return children_.view(); }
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
  // OnPlacementChanged (Component): this node or an ancestor moved, turned, was scaled or changed
  // parent.
  // This node changed parent (after OnPlacementChanged).
  virtual void OnParentChanged() {}

 private:
  friend class SceneAccess;
  // World placement, worked out from the parent's on the first read after this node or an
  // ancestor changed, and kept until the next change.
  struct World {
    Matrix4x4 localToWorld;
    Quaternion rotation;
    Vector3 position;
    Vector3 scale;
  };
  const World& world() const;
  // A change of this node's placement or parent: the subtree's kept world placements go and its
  // nodes are flagged in one walk; then the hooks of node kinds run, in hierarchy order, so that
  // each one reads the new placement everywhere.
  void MarkChanged();
  void ForgetWorld(std::vector<ObjectHandle>& hooked);
  // Out of line, so the walk over plain nodes stays a tight loop once their kind is known.
  [[gnu::noinline]] void NoteHooks(std::vector<ObjectHandle>& hooked) const;
  void NotifyWatchers();
  // Leaves its parent's children, or its scene's roots when it has no parent.
  void Unlink();
  Vector3 localPosition_;
  Quaternion localRotation_;
  Vector3 localScale_ = Vector3::one();
  Node* parent_ = nullptr;
  SiblingList<Node> children_;
  mutable World world_;
  mutable bool worldKnown_ = false;
  // 1 for a node kind or a node with placement watchers (hooks to call), 0 for a plain Node, -1 not
  // known yet
  mutable signed char hooks_ = -1;
  unsigned short placementWatchers_ = 0;  // components of this object that watch placement
};

}  // namespace engine

/*
 * Keeps a tree of placements: each node stores local position, rotation and scale, and derives its
 * world values on demand from its parent. A setter writes the local value and calls MarkChanged,
 * which drops the cached world values of the whole subtree and then tells the nodes and components
 * that asked to know. Nodes without a parent are ordered in their scene's root list, so linking
 * and sibling code handles both cases.
 */
#include "engine/core/node.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_access.h"

namespace engine {

ORVAN_DEFINE_TYPE(Node, Component, "Engine.Node", [](auto& t) {
  // Only the local placement is reflected, and writes go through the setters, so a field copy also
  // normalizes the rotation and invalidates the subtree.
  t.Property("localPosition", &Node::localPosition, &Node::SetLocalPosition);
  t.Property("localRotation", &Node::localRotation, &Node::SetLocalRotation);
  t.Property("localScale", &Node::localScale, &Node::SetLocalScale);
})

void Node::MarkChanged() {
  std::vector<ObjectHandle> hooked;  // plain nodes have none: no allocation
  // The whole subtree is invalidated before the first hook runs, so a hook that reads any world
  // value below this node gets the new one.
  ForgetWorld(hooked);
  // by handle: a hook may destroy or re-parent what comes after it
  for (ObjectHandle h : hooked) {
    auto* n = static_cast<Node*>(Object::Resolve(h));
    if (!n) continue;
    n->OnPlacementChanged();
    if (n->placementWatchers_ > 0 && Object::Resolve(h)) n->NotifyWatchers();
  }
}

void Node::NotifyWatchers() {
  // Handles are collected first because a callback may add or remove components, which would
  // disturb a loop over the live list.
  std::vector<ObjectHandle> watchers;
  for (const auto& c : sceneObject()->components())
    if (SceneAccess::watchesPlacement(*c)) watchers.push_back(c->handle());
  for (ObjectHandle h : watchers)
    if (auto* c = static_cast<Component*>(Object::Resolve(h))) SceneAccess::CallPlacementChanged(*c);
}

void Node::ForgetWorld(std::vector<ObjectHandle>& hooked) {
  worldKnown_ = false;
  hasChanged = true;
  if (hooks_ != 0) [[unlikely]] NoteHooks(hooked);
  for (Node* c : children_) c->ForgetWorld(hooked);
}

void Node::NoteHooks(std::vector<ObjectHandle>& hooked) const {
  // A negative hooks_ means undecided. The answer, yes for a derived type or a node with watchers,
  // is kept, so a plain node skips this call from then on.
  if (hooks_ < 0) hooks_ = &GetType() != &Node::StaticType() || placementWatchers_ > 0;
  if (hooks_) hooked.push_back(handle());
}

// Computes missing ancestors first by recursion, then caches. With an unrotated parent at x 10 and
// scale 2, a local x of 3 gives 10 + 2 * 3 = 16.
const Node::World& Node::world() const {
  if (worldKnown_) return world_;
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  if (parent_) {
    const World& p = parent_->world();
    world_.localToWorld = p.localToWorld * local;
    world_.position = p.localToWorld.MultiplyPoint(localPosition_);
    world_.rotation = (p.rotation * localRotation_).Normalized();
    world_.scale = Vector3::Scale(p.scale, localScale_);
  } else {
    world_ = {local, localRotation_, localPosition_, localScale_};
  }
  worldKnown_ = true;
  return world_;
}

void Node::SetLocalPosition(Vector3 p) {
  localPosition_ = p;
  MarkChanged();
}

void Node::SetLocalRotation(Quaternion q) {
  localRotation_ = q.Normalized();
  MarkChanged();
}

void Node::SetLocalScale(Vector3 s) {
  localScale_ = s;
  MarkChanged();
}

Vector3 Node::position() const { return world().position; }

void Node::SetPosition(Vector3 p) { SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p); }

Quaternion Node::rotation() const { return world().rotation; }

// World rotation is parent times local, so the local one is the parent's inverse times the wanted
// world rotation.
void Node::SetRotation(Quaternion q) { SetLocalRotation(parent_ ? parent_->rotation().Inverse() * q : q); }

Vector3 Node::lossyScale() const { return world().scale; }

Matrix4x4 Node::localToWorldMatrix() const { return world().localToWorld; }

void Node::Translate(Vector3 d, bool worldSpace) {
  SetPosition(position() + (worldSpace ? d : TransformDirection(d)));
}

void Node::Rotate(Vector3 e, bool worldSpace) {
  // The side of the multiplication picks the axes: q on the left turns about the world axes, on
  // the right about the node's own.
  Quaternion q = Quaternion::Euler(e);
  if (worldSpace)
    SetRotation(q * rotation());
  else
    SetLocalRotation(localRotation_ * q);
}

void Node::LookAt(Vector3 target, Vector3 worldUp) {
  Vector3 d = target - position();
  // A target closer than about 1e-6 units gives no usable direction, so the rotation stays.
  if (d.sqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(d, worldUp));
}

// A node counts as a child of itself, which SetParent relies on to refuse a node as its own
// parent. A null argument gives false.
bool Node::IsChildOf(const Node* other) const {
  for (const Node* n = this; n; n = n->parent_)
    if (n == other) return true;
  return false;
}

Node* Node::root() {
  Node* n = this;
  while (n->parent_) n = n->parent_;
  return n;
}

Node* Node::GetChild(int i) const {
  if (i < 0 || i >= childCount()) return nullptr;
  return children_[i];
}

int Node::GetSiblingIndex() const {
  SceneObject* owner = sceneObject();
  if (!owner) return 0;
  if (parent_) return static_cast<int>(parent_->children_.IndexOf(this));
  return static_cast<int>(SceneAccess::roots(*owner->scene()).IndexOf(owner));
}

void Node::SetSiblingIndex(int index) {
  SceneObject* owner = sceneObject();
  if (!owner) return;
  if (parent_)
    parent_->children_.Move(this, index);
  else
    SceneAccess::roots(*owner->scene()).Move(owner, index);
}

void Node::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// Follows names downward from this node. Empty segments are skipped, so "a//b" equals "a/b", a
// leading slash does not go to the root, and an empty path returns this node. The first sibling
// with a matching name is taken, with no return to try a later one of the same name.
Node* Node::Find(std::string_view path) const {
  const Node* cur = this;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view seg = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!seg.empty()) {
      const Node* next = nullptr;
      for (Node* c : cur->children_)
        if (c->sceneObject() && c->sceneObject()->name() == seg) {
          next = c;
          break;
        }
      if (!next) return nullptr;
      cur = next;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return const_cast<Node*>(cur);
}

void Node::DetachChildren() {
  // Works on a copy, since each SetParent removes an entry from children_.
  std::vector<Node*> kids = children();
  for (Node* c : kids) c->SetParent(nullptr, true);
}

// Uses parent_ to choose the list to leave, so it must run before parent_ is changed.
void Node::Unlink() {
  if (parent_)
    parent_->children_.Remove(this);
  else if (Scene* s = sceneObject()->scene())
    SceneAccess::roots(*s).Remove(sceneObject());
}

bool Node::SetParent(Node* newParent, bool worldPositionStays) {
  SceneObject* owner = sceneObject();
  if (!owner) return false;
  // Nothing changes here: the sibling position stays and no callbacks run.
  if (newParent == parent_) return true;
  if (newParent && (!newParent->sceneObject() || SceneAccess::dying(*newParent->sceneObject()) ||
                    !newParent->handle().valid())) {
    Log::Error("SetParent: the new parent of " + owner->name() + " is destroyed");
    return false;
  }
  // A cycle would make the recursion in world() and ForgetWorld endless.
  if (newParent && newParent->IsChildOf(this)) {
    Log::Error("SetParent: " + owner->name() + " cannot become a child of its own descendant " +
               newParent->sceneObject()->name());
    return false;
  }
  // Read while the old parent is still linked, because an uncached world value is computed through
  // parent_.
  Vector3 wp = position(), ws = lossyScale();
  Quaternion wr = rotation();

  Unlink();
  parent_ = newParent;
  if (newParent) {
    newParent->children_.PushBack(this);
    Scene* scene = newParent->sceneObject()->scene();
    if (scene != owner->scene()) SceneAccess::SetSceneOf(*owner, scene);
  } else {
    SceneAccess::roots(*owner->scene()).PushBack(owner);
  }

  if (worldPositionStays) {
    if (parent_) {
      Vector3 ps = parent_->lossyScale();
      // Parent scale is divided out per axis: world 6 under parent 2 gives local 3. For a parent
      // scale near zero the world value is kept, avoiding a division by zero.
      auto div = [](float a, float b) { return std::fabs(b) > 1e-12f ? a / b : a; };
      // The fields are written directly rather than through the setters, so hooks run once, after
      // all three are consistent.
      localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
      localRotation_ = (parent_->rotation().Inverse() * wr).Normalized();
      localPosition_ = parent_->InverseTransformPoint(wp);
    } else {
      localScale_ = ws;
      localRotation_ = wr;
      localPosition_ = wp;
    }
  }
  // Needed even when the local values are unchanged, since the new parent alters the world values.
  // It comes first so that OnParentChanged does not read stale ones.
  MarkChanged();
  OnParentChanged();
  // A root has no parent to switch it off, so it is treated as being under an active one.
  SceneAccess::UpdateActiveInHierarchy(*owner, parent_ ? parent_->sceneObject()->activeInHierarchy() : true);
  return true;
}

}  // namespace engine

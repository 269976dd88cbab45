/*
 * Builds tweens of a node's position, rotation and scale by handing TweenOn a getter, a setter, an
 * end value and a duration. The single-axis and rotation shortcuts go through two shared helpers,
 * where a flag picks world or local space. The getters and setters receive the node as an argument
 * and capture no pointer to it.
 */
#include "engine/tween/node_tweens.h"

namespace engine {
namespace {

// One axis of a position, the others as they are at each step.
std::shared_ptr<Tween> Axis(Node* n, int axis, float to, float duration, bool local) {
  auto get = [axis, local](Node& node) {
    Vector3 p = local ? node.localPosition() : node.position();
    return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
  };
  // Reads the whole position again at each step and replaces one component, so tweens of X and Y
  // can run on the same node without undoing each other.
  auto set = [axis, local](Node& node, float v) {
    Vector3 p = local ? node.localPosition() : node.position();
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
    local ? node.SetLocalPosition(p) : node.SetPosition(p);
  };
  return TweenOn<float>(n, get, set, to, duration);
}

// Tweens either the Euler angles or the quaternion. With an end of 720 degrees the angles pass
// through two full turns, while the quaternion for 720 is the same orientation as 0 and gives no
// turn at all.
std::shared_ptr<Tween> Rotate(Node* n, Vector3 euler, float duration, RotateMode mode, bool local) {
  if (mode == RotateMode::FastBeyond360)
    return TweenOn<Vector3>(
        n, [local](Node& node) { return local ? node.localEulerAngles() : node.eulerAngles(); },
        [local](Node& node, Vector3 e) { local ? node.SetLocalEulerAngles(e) : node.SetEulerAngles(e); }, euler,
        duration);
  return TweenOn<Quaternion>(
      n, [local](Node& node) { return local ? node.localRotation() : node.rotation(); },
      [local](Node& node, Quaternion q) { local ? node.SetLocalRotation(q) : node.SetRotation(q); },
      Quaternion::Euler(euler), duration);
}

}  // namespace

std::shared_ptr<Tween> NodeTweens::DOMove(Node* n, Vector3 to, float duration) {
  return TweenOn<Vector3>(n, [](Node& node) { return node.position(); },
                          [](Node& node, Vector3 p) { node.SetPosition(p); }, to, duration);
}

std::shared_ptr<Tween> NodeTweens::DOLocalMove(Node* n, Vector3 to, float duration) {
  return TweenOn<Vector3>(n, [](Node& node) { return node.localPosition(); },
                          [](Node& node, Vector3 p) { node.SetLocalPosition(p); }, to, duration);
}

// The number selects the component, 0 to 2 for x to z, and the last argument selects local space.
std::shared_ptr<Tween> NodeTweens::DOMoveX(Node* n, float to, float d) { return Axis(n, 0, to, d, false); }
std::shared_ptr<Tween> NodeTweens::DOMoveY(Node* n, float to, float d) { return Axis(n, 1, to, d, false); }
std::shared_ptr<Tween> NodeTweens::DOMoveZ(Node* n, float to, float d) { return Axis(n, 2, to, d, false); }
std::shared_ptr<Tween> NodeTweens::DOLocalMoveX(Node* n, float to, float d) { return Axis(n, 0, to, d, true); }
std::shared_ptr<Tween> NodeTweens::DOLocalMoveY(Node* n, float to, float d) { return Axis(n, 1, to, d, true); }
std::shared_ptr<Tween> NodeTweens::DOLocalMoveZ(Node* n, float to, float d) { return Axis(n, 2, to, d, true); }

std::shared_ptr<Tween> NodeTweens::DORotate(Node* n, Vector3 euler, float duration, RotateMode mode) {
  return Rotate(n, euler, duration, mode, false);
}

std::shared_ptr<Tween> NodeTweens::DOLocalRotate(Node* n, Vector3 euler, float duration, RotateMode mode) {
  return Rotate(n, euler, duration, mode, true);
}

std::shared_ptr<Tween> NodeTweens::DOScale(Node* n, Vector3 to, float duration) {
  return TweenOn<Vector3>(n, [](Node& node) { return node.localScale(); },
                          [](Node& node, Vector3 s) { node.SetLocalScale(s); }, to, duration);
}

std::shared_ptr<Tween> NodeTweens::DOLookAt(Node* n, Vector3 worldPoint, float duration, Vector3 up) {
  // The end rotation is computed once, here: n must not be null, and a node that moves during the
  // tween still turns to the direction worked out at the call.
  Quaternion end = Quaternion::LookRotation(worldPoint - n->position(), up);
  return TweenOn<Quaternion>(n, [](Node& node) { return node.rotation(); },
                             [](Node& node, Quaternion q) { node.SetRotation(q); }, end, duration);
}

}  // namespace engine

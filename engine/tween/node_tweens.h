#pragma once
// Shortcut tweens of a node's placement. The node is each tween's target, so destroying its scene
// object kills them.
#include <memory>

#include "engine/core/node.h"
#include "engine/tween/tween.h"

namespace engine {

// Fast: the shortest way to the end rotation. FastBeyond360: the Euler angles themselves are
// tweened, so an end of 720 turns twice.
enum class RotateMode { Fast = 0, FastBeyond360 = 1 };

class NodeTweens {
 public:
  static std::shared_ptr<Tween> DOMove(Node* n, Vector3 to, float duration);
  static std::shared_ptr<Tween> DOLocalMove(Node* n, Vector3 to, float duration);
  static std::shared_ptr<Tween> DOMoveX(Node* n, float to, float duration);
  static std::shared_ptr<Tween> DOMoveY(Node* n, float to, float duration);
  static std::shared_ptr<Tween> DOMoveZ(Node* n, float to, float duration);
  static std::shared_ptr<Tween> DOLocalMoveX(Node* n, float to, float duration);
  static std::shared_ptr<Tween> DOLocalMoveY(Node* n, float to, float duration);
  static std::shared_ptr<Tween> DOLocalMoveZ(Node* n, float to, float duration);
  static std::shared_ptr<Tween> DORotate(Node* n, Vector3 euler, float duration, RotateMode mode = RotateMode::Fast);
  static std::shared_ptr<Tween> DOLocalRotate(Node* n, Vector3 euler, float duration,
                                              RotateMode mode = RotateMode::Fast);
  static std::shared_ptr<Tween> DOScale(Node* n, Vector3 to, float duration);
  static std::shared_ptr<Tween> DOScale(Node* n, float to, float duration) { return DOScale(n, {to, to, to}, duration); }
  // Turns the node to look at the world point (as it is seen from where the node stands now).
  static std::shared_ptr<Tween> DOLookAt(Node* n, Vector3 worldPoint, float duration, Vector3 up = Vector3::up());
};

}  // namespace engine

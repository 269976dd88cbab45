#pragma once
// The scripts' toolbox for scene nodes: each operation finds one component on the node (an image,
// a text, a listener ...) and does one thing with it. The binding layer attaches them to
// Engine.Node, so that a script holding a node calls them as node methods.
//
// Shared rules: a missing component makes an operation do nothing (getters give 0, "", nil or
// false); out values are extra results; local is relative to the parent; angles are degrees and
// Euler angles read back lie in 0..360; colours as bytes are 0..255 per channel, read with
// round-half-to-even; tween operations start at once and return the tween.
#include <memory>
#include <string>
#include <tuple>

#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/tween/tween.h"

namespace OrvanClient {

class TransformExtensions {
 public:
  using Vec3 = std::tuple<float, float, float>;

  // ---- node transform ----
  static void SetPosition(engine::Node* t, float x, float y, float z);
  static Vec3 GetPosition(engine::Node* t);
  static void SetPositionX(engine::Node* t, float v);
  static void SetPositionY(engine::Node* t, float v);
  static void SetPositionZ(engine::Node* t, float v);
  static void SetGlobalPosition(engine::Node* t, float x, float y, float z);
  static Vec3 GetGlobalPosition(engine::Node* t);
  static void SetScale(engine::Node* t, float x, float y, float z);
  static Vec3 GetScale(engine::Node* t);
  static void SetRotation(engine::Node* t, float x, float y, float z);
  static Vec3 GetRotation(engine::Node* t);
  static void SetGlobalRotation(engine::Node* t, float x, float y, float z);
  static Vec3 GetGlobalRotation(engine::Node* t);
  static void SetLookDir(engine::Node* t, float x, float y, float z);
  static std::shared_ptr<engine::Tween> SetLookDirWithTween(engine::Node* t, float x, float y, float z, float duration);
  static void SetLookAt(engine::Node* t, float x, float y, float z);
  static void ResetPRS(engine::Node* t);
  // The y where a ray straight down from (x, 1000, z) meets a collider of the mask within 1500;
  // kNoHeight when it meets none.
  static constexpr float kNoHeight = -9999;
  static float GetHeightByRaycast(engine::Node* t, float x, float z, int layerMask);

  // ---- hierarchy, activity and layers ----
  static void SetVisible(engine::Node* t, bool visible);
  static bool AddChild(engine::Node* t, engine::Node* obj);
  // Under the descendant at the slash-separated path `name`; false when there is none.
  static bool AddChild(engine::Node* t, engine::Node* obj, const std::string& name);
  static void ClearAllChild(engine::Node* t);
  static int SetLayer(engine::Node* t, int layer, bool changeChildren = false);
  static engine::Component* GetNeastComponentInParent(engine::Node* t, const engine::TypeInfo& type);

  // ---- tweens ----
  static std::shared_ptr<engine::Tween> DORotate(engine::Node* t, float x, float y, float z, float duration,
                                                 engine::Ease ease = engine::Ease::Unset);
  static std::shared_ptr<engine::Tween> DOLookAt(engine::Node* t, float x, float y, float z, float duration,
                                                 engine::Ease ease = engine::Ease::Unset);
  static std::shared_ptr<engine::Tween> DOScale(engine::Node* t, float x, float y, float z, float duration,
                                                engine::Ease ease = engine::Ease::Unset);
};

}  // namespace OrvanClient

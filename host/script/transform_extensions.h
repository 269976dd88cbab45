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
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/tween/tween.h"
#include "host/ui/pointer_listeners.h"

namespace engine {
class RectNode;
}

namespace OrvanClient {

class TransformExtensions {
 public:
  using Vec3 = std::tuple<float, float, float>;
  using Vec2 = std::tuple<float, float>;
  using MaterialPtr = std::shared_ptr<engine::Material>;
  using TweenPtr = std::shared_ptr<engine::Tween>;

  // A colour channel as a byte: clamped to 0..1, times 255, halves to the even byte.
  static int ColorByte(float channel);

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
  // The old layer; a layer outside 0..31 is refused (logged, nothing changed).
  static int SetLayer(engine::Node* t, int layer, bool changeChildren = false);
  static engine::Component* GetNeastComponentInParent(engine::Node* t, const engine::TypeInfo& type);

  // ---- rect-node layout (nothing without a rect node, unless said) ----
  static void SetUIPosition(engine::Node* t, float x, float y);
  static Vec2 GetUIPosition(engine::Node* t);
  static void SetUIPosition3D(engine::Node* t, float x, float y, float z);
  static void SetUIAnchorMin(engine::Node* t, float x, float y);
  static void SetUIAnchorMax(engine::Node* t, float x, float y);
  static void SetUISize(engine::Node* t, float x, float y);
  static Vec2 GetUISize(engine::Node* t);
  static void SetUIPivot(engine::Node* t, float x, float y);
  // These three need a rect node and fail (std::invalid_argument) on any other node.
  static void SetPivot(engine::Node* t, float x, float y);
  static void SetPivotX(engine::Node* t, float x);
  static void SetPivotY(engine::Node* t, float y);
  // The point at fraction (pivotPosX, pivotPosY) of the node's rectangle, from the point at
  // fraction (parentPivotPosX, parentPivotPosY) of its parent's; (0, 0) under a plain node.
  static Vec2 GetRectTransformPos(engine::RectNode* t, float pivotPosX, float pivotPosY, float parentPivotPosX,
                                  float parentPivotPosY);
  static Vec2 GetRectTransformPos(engine::RectNode* t);
  static void SetRectTransformPos(engine::RectNode* t, float newPosX, float newPosY, float pivotPosX, float pivotPosY,
                                  float parentPivotPosX, float parentPivotPosY);
  static void SetRectTransformPos(engine::RectNode* t, float newPosX, float newPosY);
  static void SetRectTransformSize(engine::RectNode* t, float newSizeX, float newSizeY, float pivotPosX,
                                   float pivotPosY);
  static void SetRectTransformSize(engine::RectNode* t, float newSizeX, float newSizeY);
  static void SetPadding(engine::Node* t, int left, int right, int top, int bottom);
  static void SetLayoutGridCellSize(engine::Node* t, float x, float y);
  static void SetLayoutGridSpacing(engine::Node* t, float x, float y);
  static void SetLayoutGridConstraintCount(engine::Node* t, int count);
  static void SetLayoutHOrVSpacing(engine::Node* t, float x);
  static void SetCanvasGroupAlpha(engine::Node* t, float value);
  static void SetCanvasDistance(engine::Node* t, float value);
  // A canvas on the node takes the order; otherwise every renderer in children does.
  static void SetSortingOrder(engine::Node* t, int sortingOrder, bool includeInactive = false);
  static void SetSortingOrderOff(engine::Node* t, int sortingOrder, bool includeInactive);
  static void SetSortingLayer(engine::Node* t, int layerID);
  static int GetParentCanvasSortingOrder(engine::Node* t);

  // ---- images, sprites and grey ----
  static void SetSprite(engine::Node* t, const std::string& bundleName, const std::string& spName,
                        bool nativeSize = false, bool resetPivot = false);
  static std::shared_ptr<engine::Sprite> GetSprite(engine::Node* t);
  static void SetPercent(engine::Node* t, float val);
  static float GetPercent(engine::Node* t);
  static void SetAlphaHit(engine::Node* t, float alpha);
  static void SetImageMaterial(engine::Node* t, MaterialPtr mat);
  static void SetGray(engine::Node* t, bool isSetGray);
  static void SetShader(engine::Node* t, const std::string& shaderName);
  static TweenPtr DoSpriteAnimation(engine::Node* t, const std::string& bundleName, const std::string& aniName,
                                    float speed = 1, int times = 1);

  // ---- text ----
  static void SetText(engine::Node* t, const std::string& str);
  static std::string GetText(engine::Node* t);
  static void SetFontSize(engine::Node* t, int sz);
  // The engine's text-anchor number (0 upper left ... 8 lower right).
  static void SetTextAlignment(engine::Node* t, int alignment);
  static float GetTextPreferredHeight(engine::Node* t);
  static float GetTextPreferredWdith(engine::Node* t);
  static void SetTextMaterial(engine::Node* t, MaterialPtr mat);
  // Only on a node with a text: its outline effect (added when missing) takes the colour bytes.
  static void SetTextOutline(engine::Node* t, int r, int g, int b, int a = 255);

  // ---- graphic colour ----
  static void SetColor(engine::Node* t, int r, int g, int b);
  static void SetColor(engine::Node* t, int r, int g, int b, int a);
  static void SetAlpha(engine::Node* t, int a);

  // ---- UI tweens (nil without the component they drive) ----
  static TweenPtr DOMoveUI(engine::Node* t, float x, float y, float duration, engine::Ease ease = engine::Ease::Unset);
  static TweenPtr DOMoveDeltaUI(engine::Node* t, float x, float y, float duration,
                                engine::Ease ease = engine::Ease::Unset);
  static TweenPtr DORotateUI(engine::Node* t, float val, float duration, engine::Ease ease = engine::Ease::Unset);
  static TweenPtr DoScaleUI(engine::Node* t, float x, float y, float duration, engine::Ease ease = engine::Ease::Unset);
  static TweenPtr DOColor(engine::Node* t, int r, int g, int b, float duration, engine::Ease ease = engine::Ease::Unset);
  static TweenPtr DOAlphaF(engine::Node* t, float a, float duration, engine::Ease ease = engine::Ease::Unset);

  // ---- pointer, touch and control listeners ----
  // Each sets (replaces) one callback of the node's listener, adding the listener when missing.
  // The click-like ones first give a node without any graphic an invisible pointer target.
  static void AddClickEventListener(engine::Node* t, EventPosDelegate action);
  static void AddDoubleClickEventListener(engine::Node* t, EventVoidDelegate action);
  static void AddLongPressEventListener(engine::Node* t, EventIntDelegate action);
  static void AddLongPressEndEventListener(engine::Node* t, EventVoidDelegate action);
  static void AddTouchDownListener(engine::Node* t, EventPosDelegate action);
  static void AddTouchUpListener(engine::Node* t, EventPosDelegate action);
  static void AddTouchMoveListener(engine::Node* t, EventPosDelegate action);
  // These touch only a click listener that is there.
  static void RemoveClickEventListener(engine::Node* t);
  static void RemoveLongPressEndEventListener(engine::Node* t);
  static void RemoveLongPressEventListener(engine::Node* t);
  static void SetObjTouchEnabled(engine::Node* t, bool val);
  static void AddDragBeginListener(engine::Node* t, EventPosDelegate action);
  static void AddDragEndListener(engine::Node* t, EventPosDelegate action);
  static void AddDragListener(engine::Node* t, EventPosDelegate action);
  // The graphic's ray-cast flag; without a graphic, touchEnable of the click listener, else of the
  // drag listener.
  static void SetTouchEnabled(engine::Node* t, bool val);
  static void AddSubmitEventListener(engine::Node* t, SubmitEventDelegate action);

  // ---- collider click listeners: 3D objects clicked through a camera's physics ray caster ----
  // The sphere and sized box forms get or add the collider, shape it and turn touch on; the plain
  // box and mesh forms only make sure there is one (a new mesh collider takes the mesh filter's mesh).
  static void AddSphereClickEventListener(engine::Node* t, float r, EventPosDelegate action);
  static void AddBoxClickEventListener(engine::Node* t, float x, float y, float z, EventPosDelegate action);
  static void AddBoxClickEventListener(engine::Node* t, EventPosDelegate action);
  static void AddMeshClickEventListener(engine::Node* t, EventPosDelegate action);
  // Destroys the first collider in children, then switches off and destroys the first click listener.
  static void RemoveColliderClickEventListener(engine::Node* t);

  // ---- controls: input field, toggle, slider (nothing without the control) ----
  static void ActivateInputField(engine::Node* t);
  // These add a handler (earlier ones stay) that calls action() without the text.
  static void AddInputValueChangeEventListener(engine::Node* t, EventVoidDelegate action);
  static void AddInputEndEditEventListener(engine::Node* t, EventVoidDelegate action);
  // These replace every handler of the event with one calling action(isOn) / action(value).
  static void AddValueChangedListener(engine::Node* t, EventBoolDelegate action);
  static void AddSliderValueChangedListener(engine::Node* t, EventFloatDelegate action);
  static void SetSelected(engine::Node* t, bool val);
  static void SetSliderValue(engine::Node* t, float val);
  static void SetSliderMinValue(engine::Node* t, float val);
  static void SetSliderMaxValue(engine::Node* t, float val);

  // ---- tweens ----
  static std::shared_ptr<engine::Tween> DORotate(engine::Node* t, float x, float y, float z, float duration,
                                                 engine::Ease ease = engine::Ease::Unset);
  static std::shared_ptr<engine::Tween> DOLookAt(engine::Node* t, float x, float y, float z, float duration,
                                                 engine::Ease ease = engine::Ease::Unset);
  static std::shared_ptr<engine::Tween> DOScale(engine::Node* t, float x, float y, float z, float duration,
                                                engine::Ease ease = engine::Ease::Unset);

 private:
  // The ease given, or the facility's default for Unset.
  static TweenPtr Eased(TweenPtr t, engine::Ease ease);
};

}  // namespace OrvanClient

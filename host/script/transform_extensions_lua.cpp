// TransformExtensions attached to Engine.Node (BindEngine, position 4, after the node's own
// members), so that scripts call them as node methods: node:SetPosition(1, 2, 3).
#include "engine/lua/lua.h"
#include "engine/ui/rect_node.h"
#include "engine/tween/tween_lua.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {
namespace {

using engine::Node;
using engine::lua::ClassBuilder;
using TE = TransformExtensions;

// Registers the node operations for scripts in themed groups. BindTransformExtensions creates one
// builder for Node and passes it by reference through the groups, then has the rectangle functions
// bound on RectNode with a builder of their own. Functions with one signature are bound by
// address; lambdas serve where an overload must be picked or an argument may be left out, taking
// std::optional and filling in the default. A name registered twice gives scripts overloads told
// apart by their arguments.
void BindNodeTransform(ClassBuilder<Node>& b) {
  // The rotation getters answer in 0..360, so a script that sets -90 should expect 270 back and
  // compare angles with that in mind. The ray of GetHeightByRaycast starts at y = 1000 and is 1500
  // long, so it reaches down to y = -500; ground below that counts as none and gives -9999, which
  // a script must test for before using the result as a height.
  b.Method("SetPosition", &TE::SetPosition, "x, y, z", "local position")
      .Method("GetPosition", &TE::GetPosition, "-> x, y, z", "local position")
      .Method("SetPositionX", &TE::SetPositionX, "val")
      .Method("SetPositionY", &TE::SetPositionY, "val")
      .Method("SetPositionZ", &TE::SetPositionZ, "val")
      .Method("SetGlobalPosition", &TE::SetGlobalPosition, "x, y, z")
      .Method("GetGlobalPosition", &TE::GetGlobalPosition, "-> x, y, z")
      .Method("SetScale", &TE::SetScale, "x, y, z", "local scale")
      .Method("GetScale", &TE::GetScale, "-> x, y, z", "local scale")
      .Method("SetRotation", &TE::SetRotation, "x, y, z", "local Euler angles")
      .Method("GetRotation", &TE::GetRotation, "-> x, y, z", "local Euler angles, 0..360")
      .Method("SetGlobalRotation", &TE::SetGlobalRotation, "x, y, z")
      .Method("GetGlobalRotation", &TE::GetGlobalRotation, "-> x, y, z", "world Euler angles, 0..360")
      .Method("SetLookDir", &TE::SetLookDir, "x, y, z", "local rotation looking along the direction, world up")
      .Method("SetLookDirWithTween", &TE::SetLookDirWithTween, "x, y, z, duration -> tween")
      .Method("SetLookAt", &TE::SetLookAt, "x, y, z", "turns to look at the world point")
      .Method("ResetPRS", &TE::ResetPRS)
      .Method("GetHeightByRaycast", &TE::GetHeightByRaycast, "x, z, layerMask -> height",
              "the y of the first collider straight down from (x, 1000, z) within 1500; -9999 when none");
}

// AddChild has two C++ overloads, so its plain address would be ambiguous; the parameter list of
// each lambda settles which one is called. The form with a name takes a path below the node, while
// the short form uses the node itself as the parent.
void BindHierarchy(ClassBuilder<Node>& b) {
  b.Method("SetVisible", &TE::SetVisible, "visible")
      .Method("AddChild", [](Node* t, Node* obj) { return TE::AddChild(t, obj); }, "obj -> added",
              "re-parents obj under the node, its local placement kept")
      .Method("AddChild", [](Node* t, Node* obj, const std::string& name) { return TE::AddChild(t, obj, name); },
              "obj, name -> added", "under the descendant at the slash-separated path name")
      .Method("ClearAllChild", &TE::ClearAllChild)
      .Method("SetLayer", [](Node* t, int layer, std::optional<bool> children) {
        // Default arguments of a C++ function are lost when it is bound by address, so the lambda
        // supplies the false. Scripts have to pass true to ask for the children.
        return TE::SetLayer(t, layer, children.value_or(false));
      }, "layerName, changeChildren -> oldLayer")
      .Method("GetNeastComponentInParent", [](Node* t, const engine::TypeInfo* type) {
        // The type arrives as a pointer that may be null, and the function called needs a
        // reference. A null type therefore gives a null component here and is not dereferenced.
        return type ? TE::GetNeastComponentInParent(t, *type) : nullptr;
      }, "type -> component", "on the node or its nearest ancestor");
}

// These three are the tweens in 3D, where x, y and z all count; the ones for UI are in
// BindUITweens and have a different argument order.
void BindTweens(ClassBuilder<Node>& b) {
  b.Method("DORotate", [](Node* t, float x, float y, float z, float d, std::optional<engine::Ease> e) {
     // Ease::Unset stands for an ease the script left out, so the function called can tell that no
     // curve was chosen.
     return TE::DORotate(t, x, y, z, d, e.value_or(engine::Ease::Unset));
   }, "x, y, z, duration, ease -> tween", "local rotation by the shortest way")
      .Method("DOLookAt", [](Node* t, float x, float y, float z, float d, std::optional<engine::Ease> e) {
        return TE::DOLookAt(t, x, y, z, d, e.value_or(engine::Ease::Unset));
      }, "x, y, z, duration, ease -> tween")
      .Method("DOScale", [](Node* t, float x, float y, float z, float d, std::optional<engine::Ease> e) {
        return TE::DOScale(t, x, y, z, d, e.value_or(engine::Ease::Unset));
      }, "x, y, z, duration, ease -> tween");
}

using Ease = std::optional<engine::Ease>;
// From the alias above onwards, Ease in this namespace means the optional argument and not the
// enum, which has to be written engine::Ease. An empty optional becomes Unset, as in BindTweens.
engine::Ease Or(const Ease& e) { return e.value_or(engine::Ease::Unset); }

// These methods are on Node, so scripts can call them on a node that has no rectangle, and the
// outcome then differs: GetUIPosition and GetUISize answer 0, 0, while SetPivot, SetPivotX and
// SetPivotY fail. A script that may hold either kind of node has to check before it sets a pivot.
void BindRectLayout(ClassBuilder<Node>& b) {
  b.Method("SetUIPosition", &TE::SetUIPosition, "x, y", "anchored position")
      .Method("GetUIPosition", &TE::GetUIPosition, "-> x, y", "anchored position; 0, 0 without a rect node")
      .Method("SetUIPosition3D", &TE::SetUIPosition3D, "x, y, z")
      .Method("SetUIAnchorMin", &TE::SetUIAnchorMin, "x, y")
      .Method("SetUIAnchorMax", &TE::SetUIAnchorMax, "x, y")
      .Method("SetUISize", &TE::SetUISize, "x, y", "size delta")
      .Method("GetUISize", &TE::GetUISize, "-> width, height", "size of the rectangle; 0, 0 without a rect node")
      .Method("SetUIPivot", &TE::SetUIPivot, "x, y")
      .Method("SetPivot", &TE::SetPivot, "x, y", "fails on a node that is not a rect node")
      .Method("SetPivotX", &TE::SetPivotX, "x", "fails on a node that is not a rect node")
      .Method("SetPivotY", &TE::SetPivotY, "y", "fails on a node that is not a rect node")
      .Method("SetPadding", &TE::SetPadding, "left, right, top, bottom", "padding of the layout group")
      .Method("SetLayoutGridCellSize", &TE::SetLayoutGridCellSize, "x, y")
      .Method("SetLayoutGridSpacing", &TE::SetLayoutGridSpacing, "x, y")
      .Method("SetLayoutGridConstraintCount", &TE::SetLayoutGridConstraintCount, "count")
      .Method("SetLayoutHOrVSpacing", &TE::SetLayoutHOrVSpacing, "x", "spacing of the horizontal or vertical group")
      .Method("SetCanvasGroupAlpha", &TE::SetCanvasGroupAlpha, "value")
      .Method("SetCanvasDistance", &TE::SetCanvasDistance, "value", "plane distance of the canvas")
      .Method("SetSortingOrder", [](Node* t, int order, std::optional<bool> inactive) {
        // With includeInactive left out, inactive objects are not asked for.
        TE::SetSortingOrder(t, order, inactive.value_or(false));
      }, "sortingOrder, includeInactive", "the canvas on the node, else every renderer in children but the UI's")
      .Method("SetSortingOrderOff", &TE::SetSortingOrderOff, "sortingOrder, includeInactive",
              "adds to the current orders")
      .Method("SetSortingLayer", &TE::SetSortingLayer, "layerID")
      .Method("GetParentCanvasSortingOrder", &TE::GetParentCanvasSortingOrder, "-> sortingOrder");
}

// Takes the Lua state and not the shared builder, because these functions need a RectNode and so
// belong to another script class. Scripts do not find them on a plain node.
void BindRectNodeOps(lua_State* L) {
  using engine::RectNode;
  // The number of arguments picks the form: none or four for GetRectTransformPos, two or six for
  // SetRectTransformPos, two or four for SetRectTransformSize. The short forms leave the pivot
  // fractions to the C++ side.
  ClassBuilder<RectNode>(L)
      .Method("GetRectTransformPos",
              [](RectNode* t, float px, float py, float ppx, float ppy) { return TE::GetRectTransformPos(t, px, py, ppx, ppy); },
              "pivotPosX, pivotPosY, parentPivotPosX, parentPivotPosY -> realPosX, realPosY",
              "a point of the rectangle from a point of the parent's")
      .Method("GetRectTransformPos", [](RectNode* t) { return TE::GetRectTransformPos(t); },
              "-> realPosX, realPosY", "the pivot from the parent's pivot")
      .Method("SetRectTransformPos",
              [](RectNode* t, float x, float y, float px, float py, float ppx, float ppy) {
                // The order is the new position, then the point on the rectangle, then the point
                // on the parent. All six are floats, so a swapped pair compiles without complaint
                // and only shows as a misplaced rectangle.
                TE::SetRectTransformPos(t, x, y, px, py, ppx, ppy);
              },
              "newPosX, newPosY, pivotPosX, pivotPosY, parentPivotPosX, parentPivotPosY")
      .Method("SetRectTransformPos", [](RectNode* t, float x, float y) { TE::SetRectTransformPos(t, x, y); },
              "newPosX, newPosY")
      .Method("SetRectTransformSize",
              [](RectNode* t, float w, float h, float px, float py) { TE::SetRectTransformSize(t, w, h, px, py); },
              "newSizeX, newSizeY, pivotPosX, pivotPosY", "the point at the pivot fraction stays")
      .Method("SetRectTransformSize", [](RectNode* t, float w, float h) { TE::SetRectTransformSize(t, w, h); },
              "newSizeX, newSizeY");
}

void BindImages(ClassBuilder<Node>& b) {
  b.Method("SetSprite", [](Node* t, const std::string& bundle, const std::string& sp, std::optional<bool> native,
                           std::optional<bool> pivot) {
     // Both flags fall back to false, but they are matched by place: a script that wants only
     // resetPivot still has to fill the place of nativeSize before it.
     TE::SetSprite(t, bundle, sp, native.value_or(false), pivot.value_or(false));
   }, "bundleName, spName, nativeSize, resetPivot", "a sprite of the atlas the bundle name gives")
      .Method("GetSprite", &TE::GetSprite, "-> sprite")
      .Method("SetPercent", &TE::SetPercent, "val", "fill amount")
      .Method("GetPercent", &TE::GetPercent, "-> val", "fill amount")
      .Method("SetAlphaHit", &TE::SetAlphaHit, "alpha", "minimum alpha for hit tests")
      .Method("SetImageMaterial", &TE::SetImageMaterial, "mat")
      .Method("SetGray", &TE::SetGray, "isSetGray", "grey or normal materials on the images and texts in children")
      .Method("SetShader", &TE::SetShader, "shaderName", "a copy of each image's material with that shader")
      .Method("DoSpriteAnimation", [](Node* t, const std::string& bundle, const std::string& ani,
                                      std::optional<float> speed, std::optional<int> times) {
        // Speed and times both fall back to 1. At eight frames a second, an animation of sixteen
        // frames then takes two seconds, and a speed of 2 would halve that.
        return TE::DoSpriteAnimation(t, bundle, ani, speed.value_or(1), times.value_or(1));
      }, "bundleName, aniName, speed, times -> tween", "eight frames a second at speed 1");
}

void BindText(ClassBuilder<Node>& b) {
  // Because SetText writes only a different text, setting the same one twice on an input field
  // runs its value-changed handlers once.
  b.Method("SetText", &TE::SetText, "str", "only when it differs from the text shown")
      .Method("GetText", &TE::GetText, "-> text")
      .Method("SetFontSize", &TE::SetFontSize, "sz")
      .Method("SetTextAlignment", &TE::SetTextAlignment, "alignment", "text anchor: 0 upper left ... 8 lower right")
      .Method("GetTextPreferredHeight", &TE::GetTextPreferredHeight, "-> height")
      .Method("GetTextPreferredWdith", &TE::GetTextPreferredWdith, "-> width")
      .Method("SetTextMaterial", &TE::SetTextMaterial, "mat")
      .Method("SetTextOutline", [](Node* t, int r, int g, int bl, std::optional<int> a) {
        // An outline given as 0, 0, 0 is opaque black, since a missing alpha becomes 255. SetColor
        // differs: there a missing alpha keeps the one in place.
        TE::SetTextOutline(t, r, g, bl, a.value_or(255));
      }, "r, g, b, a", "the text's outline colour bytes (alpha 255 when left out); the outline is added when missing");
}

// Three numbers and four numbers reach different C++ overloads, so leaving out the fourth is not
// the same as passing 255. On a half-transparent image, 255, 0, 0 gives a half-transparent red,
// while 255, 0, 0, 255 makes it opaque.
void BindColour(ClassBuilder<Node>& b) {
  b.Method("SetColor", [](Node* t, int r, int g, int bl) { TE::SetColor(t, r, g, bl); }, "r, g, b",
           "colour bytes, the alpha kept")
      .Method("SetColor", [](Node* t, int r, int g, int bl, int a) { TE::SetColor(t, r, g, bl, a); }, "r, g, b, a",
              "colour bytes")
      .Method("SetAlpha", &TE::SetAlpha, "a", "alpha byte, the colour kept");
}

// The unnamed bool keeps the place of snapping between duration and ease, so a script writes x, y,
// duration, false, ease. Dropping the parameter would shift ease in scripts that pass it.
// DORotateUI has no such place, and its ease follows the duration directly.
void BindUITweens(ClassBuilder<Node>& b) {
  // `snapping` is accepted and takes no part.
  b.Method("DOMoveUI", [](Node* t, float x, float y, float d, bool, Ease e) { return TE::DOMoveUI(t, x, y, d, Or(e)); },
           "x, y, duration, snapping, ease -> tween", "anchored position")
      .Method("DOMoveDeltaUI",
              [](Node* t, float x, float y, float d, bool, Ease e) { return TE::DOMoveDeltaUI(t, x, y, d, Or(e)); },
              "x, y, duration, snapping, ease -> tween", "anchored position by an offset")
      .Method("DORotateUI", [](Node* t, float v, float d, Ease e) { return TE::DORotateUI(t, v, d, Or(e)); },
              "val, duration, ease -> tween", "local rotation to (0, 0, val), beyond 360 too")
      .Method("DoScaleUI", [](Node* t, float x, float y, float d, bool, Ease e) { return TE::DoScaleUI(t, x, y, d, Or(e)); },
              "x, y, duration, snapping, ease -> tween", "local scale to (x, y, 0)")
      .Method("DOColor",
              [](Node* t, int r, int g, int bl, float d, bool, Ease e) { return TE::DOColor(t, r, g, bl, d, Or(e)); },
              "r, g, b, duration, snapping, ease -> tween", "colour bytes; the alpha is not tweened")
      .Method("DOAlphaF", [](Node* t, float a, float d, bool, Ease e) { return TE::DOAlphaF(t, a, d, Or(e)); },
              "a, duration, snapping, ease -> tween", "the canvas group's alpha, else the graphic's");
}

// The Add entries create the listener when the node has none, while the Remove entries and
// SetObjTouchEnabled act only on one that is there. Each Add replaces the earlier callback of its
// kind, so a script that wants two actions for one event has to call both from a single function.
void BindListeners(ClassBuilder<Node>& b) {
  b.Method("AddClickEventListener", &TE::AddClickEventListener, "action: fun(x: number, y: number)", "the click listener's onClick, replaced")
      .Method("AddDoubleClickEventListener", &TE::AddDoubleClickEventListener, "action: fun()")
      .Method("AddLongPressEventListener", &TE::AddLongPressEventListener, "action: fun(count: integer)",
              "called with the repetition number while the press lasts")
      .Method("AddLongPressEndEventListener", &TE::AddLongPressEndEventListener, "action: fun()")
      .Method("AddTouchDownListener", &TE::AddTouchDownListener, "action: fun(x: number, y: number)")
      .Method("AddTouchUpListener", &TE::AddTouchUpListener, "action: fun(x: number, y: number)")
      .Method("AddTouchMoveListener", &TE::AddTouchMoveListener, "action: fun(x: number, y: number)")
      .Method("RemoveClickEventListener", &TE::RemoveClickEventListener)
      .Method("RemoveLongPressEndEventListener", &TE::RemoveLongPressEndEventListener)
      .Method("RemoveLongPressEventListener", &TE::RemoveLongPressEventListener, nullptr,
              "the pending repetitions stop too")
      .Method("SetObjTouchEnabled", &TE::SetObjTouchEnabled, "val")
      .Method("AddDragBeginListener", &TE::AddDragBeginListener, "action: fun(x: number, y: number)")
      .Method("AddDragEndListener", &TE::AddDragEndListener, "action: fun(x: number, y: number)")
      .Method("AddDragListener", &TE::AddDragListener, "action: fun(x: number, y: number)")
      .Method("SetTouchEnabled", &TE::SetTouchEnabled, "val",
              "the graphic's ray-cast flag, else the click or drag listener's touchEnable")
      .Method("AddSubmitEventListener", &TE::AddSubmitEventListener, "action: fun()");
}

void BindTransformExtensions(lua_State* L) {
  // The groups take this builder by reference and chain onto it, so it has to live until the last
  // of them has returned.
  ClassBuilder<Node> b(L);
  BindNodeTransform(b);
  BindHierarchy(b);
  BindTweens(b);
  BindRectLayout(b);
  BindImages(b);
  BindText(b);
  BindColour(b);
  BindUITweens(b);
  BindListeners(b);
  BindRectNodeOps(L);
}

}  // namespace

// All the groups hang on this one registration, so a new group reaches scripts only once
// BindTransformExtensions calls it.
ORVAN_LUA_BIND(BindEngine, 4, BindTransformExtensions)

}  // namespace OrvanClient

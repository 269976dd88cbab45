// The layout classes' enumerations and the members reflection cannot state (BindEngineUI, position 30).
#include "engine/lua/lua.h"
#include "engine/ui/layout/content_size_fitter.h"
#include "engine/ui/layout/grid_layout_group.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/layout/layout_rebuilder.h"
#include "engine/ui/layout/layout_utility.h"
#include "engine/ui/rect_node.h"

namespace engine::lua {

// Padding travels as a plain table {left=, right=, top=, bottom=}; missing keys read as 0.
template <>
struct LuaType<RectOffset> {
  // Lua gets a copy of the four numbers, so editing the table doesn't change the group's padding.
  static void Push(lua_State* L, const RectOffset& p) {
    PushValueTable(L, "Engine.UI.RectOffset",
                   {{"left", p.left}, {"right", p.right}, {"top", p.top}, {"bottom", p.bottom}});
  }
  // Any table passes, whatever its keys.
  static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
  static RectOffset Check(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TTABLE) ThrowArgError(L, i, "Engine.UI.RectOffset");
    // The cast drops fractions, as SetPaddingVector does: left = 4.9 reads as 4.
    auto f = [&](const char* k) { return static_cast<int>(FieldNumber(L, i, k)); };
    // Filled by position, so the order must follow the fields of RectOffset.
    return {f("left"), f("right"), f("top"), f("bottom")};
  }
  static std::string Name() { return "Engine.UI.RectOffset"; }
};

namespace {

void BindLayout(lua_State* L) {
  // The numbers are written out by hand and must stay in step with the C++ enumerators. They run
  // row by row, three to a row: MiddleRight is 1 * 3 + 2 = 5.
  RegisterEnum(L, "Engine.UI.TextAnchor",
               {{"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3}, {"MiddleCenter", 4},
                {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7}, {"LowerRight", 8}});
  RegisterEnum(L, "Engine.UI.GridLayoutGroupCorner",
               {{"UpperLeft", 0}, {"UpperRight", 1}, {"LowerLeft", 2}, {"LowerRight", 3}});
  RegisterEnum(L, "Engine.UI.GridLayoutGroupAxis", {{"Horizontal", 0}, {"Vertical", 1}});
  RegisterEnum(L, "Engine.UI.GridLayoutGroupConstraint",
               {{"Flexible", 0}, {"FixedColumnCount", 1}, {"FixedRowCount", 2}});
  RegisterEnum(L, "Engine.UI.ContentSizeFitterFitMode", {{"Unconstrained", 0}, {"MinSize", 1}, {"PreferredSize", 2}});

  // Reflection declares padding as a Vector4; this one goes through the LuaType above. Both end in
  // SetPadding, so an equal value marks nothing. The rectChildren lambda returns by value, which
  // copies the list but not the nodes it points to.
  ClassBuilder<LayoutGroup>(L)
      .Property("padding", [](LayoutGroup* g) { return g->padding(); },
                [](LayoutGroup* g, RectOffset p) { g->SetPadding(p); },
                "a table {left, right, top, bottom}; assign a new one to change it")
      .Property("rectChildren", [](LayoutGroup* g) { return g->rectChildren(); },
                "the children of the last layout pass");

  // A mark is dropped while a rebuild runs, or when rect has neither a layout group above it nor
  // an active controller of its own. The immediate rebuild starts at exactly the node given and
  // doesn't climb, so groups above it keep their old figures.
  ClassBuilder<LayoutRebuilder>(L, "Engine.UI.LayoutRebuilder")
      .Static("MarkLayoutForRebuild", [](RectNode* rect) { LayoutRebuilder::MarkLayoutForRebuild(rect); }, "rect",
              "lays out the layout root above rect at the next canvas rebuild")
      .Static("ForceRebuildLayoutImmediate",
              [](RectNode* rect) { LayoutRebuilder::ForceRebuildLayoutImmediate(rect); }, "layoutRoot",
              "lays out layoutRoot and its subtree now");

  // LayoutUtility is a namespace, so this empty type stands in as the builder's template argument.
  struct LayoutUtilityStatics {};
  // Any axis other than 0 reads as height. These calls run no calculation: a group answers with
  // the totals of its last one.
  ClassBuilder<LayoutUtilityStatics>(L, "Engine.UI.LayoutUtility")
      .Static("GetMinSize", [](RectNode* r, int axis) { return LayoutUtility::GetMinSize(r, axis); }, "rect, axis",
              "axis 0: width, 1: height")
      .Static("GetPreferredSize", [](RectNode* r, int axis) { return LayoutUtility::GetPreferredSize(r, axis); },
              "rect, axis")
      .Static("GetFlexibleSize", [](RectNode* r, int axis) { return LayoutUtility::GetFlexibleSize(r, axis); },
              "rect, axis")
      .Static("GetMinWidth", [](RectNode* r) { return LayoutUtility::GetMinWidth(r); }, "rect")
      .Static("GetMinHeight", [](RectNode* r) { return LayoutUtility::GetMinHeight(r); }, "rect")
      .Static("GetPreferredWidth", [](RectNode* r) { return LayoutUtility::GetPreferredWidth(r); }, "rect")
      .Static("GetPreferredHeight", [](RectNode* r) { return LayoutUtility::GetPreferredHeight(r); }, "rect")
      .Static("GetFlexibleWidth", [](RectNode* r) { return LayoutUtility::GetFlexibleWidth(r); }, "rect")
      .Static("GetFlexibleHeight", [](RectNode* r) { return LayoutUtility::GetFlexibleHeight(r); }, "rect");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 30, BindLayout)

}  // namespace engine::lua

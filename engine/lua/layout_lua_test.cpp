/*
 * Drives the UI layout groups and the scroll view from Lua and checks the outcome on the native
 * nodes. Each test builds a small RectNode tree in C++, publishes parts of it as Lua globals, runs
 * a chunk against them and reads positions and sizes back. Globals set by one chunk stay in the
 * server's state, so a later chunk of the same test can assert on them.
 */
#include <gtest/gtest.h>

#include "engine/lua/lua_server.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/ui/layout/grid_layout_group.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/scroll_rect.h"

namespace engine {
namespace {

class LayoutLuaTest : public LuaTest {
 protected:
  RectNode* Ui(const char* name, RectNode* parent, Vector2 size) {
    auto* r = static_cast<RectNode*>(SceneObject::Create(name, RectNode::StaticType())->node());
    if (parent) r->SetParent(parent, false);
    r->SetSizeDelta(size);
    return r;
  }
  void Global(const char* name, Object* o) {
    lua::PushObject(server.L(), o);
    lua_setglobal(server.L(), name);
  }
  bool Run(const std::string& code) { return server.DoString(code, "=test"); }
};

TEST_F(LayoutLuaTest, ScriptsConfigureGroupsAndLayOutNow) {
  RectNode* row = Ui("row", nullptr, {300, 100});
  RectNode* a = Ui("a", row, {10, 10});
  RectNode* b = Ui("b", row, {10, 10});
  Global("row", row->sceneObject());
  Global("rowRect", row);
  // With child control and forced expansion off, the children keep their 10 x 10 size and the
  // group decides only where they go.
  ASSERT_TRUE(Run(R"(
    local g = row:AddComponent(Engine.UI.HorizontalLayoutGroup)
    g.padding = {left = 10, right = 10, top = 5, bottom = 5}
    g.spacing = 20
    g.childAlignment = Engine.UI.TextAnchor.MiddleCenter
    g.childForceExpandWidth = false
    g.childControlWidth = false
    g.childControlHeight = false
    Engine.UI.LayoutRebuilder.ForceRebuildLayoutImmediate(rowRect)
    padding = g.padding
    children = #g.rectChildren
    preferred = Engine.UI.LayoutUtility.GetPreferredWidth(rowRect)
  )")) << errors;
  // The preferred width is padding 10 + 10, two children of 10 and one spacing of 20, which makes
  // 60.
  EXPECT_TRUE(Run("assert(padding.left == 10 and padding.top == 5 and children == 2 and preferred == 60)")) << errors;
  // 10 + 20 + 10 wide in a 300 row, centred: starts at 10 + (300 - 60) / 2.
  EXPECT_FLOAT_EQ(a->anchoredPosition().x, 130 + 5);
  // The second child starts at 130 + 10 + 20 = 160; the extra 5 is half its width, as the position
  // is that of its centre.
  EXPECT_FLOAT_EQ(b->anchoredPosition().x, 160 + 5);

  // The first group is disabled before the grid is added, so that two groups do not place the same
  // children.
  ASSERT_TRUE(Run(R"(
    row:GetComponent(Engine.UI.HorizontalLayoutGroup).enabled = false
    local grid = row:AddComponent(Engine.UI.GridLayoutGroup)
    grid.cellSize = Engine.Vector2(40, 30)
    grid.constraint = Engine.UI.GridLayoutGroupConstraint.FixedColumnCount
    grid.constraintCount = 1
    grid.startCorner = Engine.UI.GridLayoutGroupCorner.LowerLeft
    Engine.UI.LayoutRebuilder.ForceRebuildLayoutImmediate(rowRect)
  )")) << errors;
  EXPECT_EQ(a->sizeDelta(), (Vector2{40, 30}));
  EXPECT_FLOAT_EQ(b->anchoredPosition().y - a->anchoredPosition().y, 30) << "filled from the bottom up";
}

TEST_F(LayoutLuaTest, ScriptsScrollAndHearTheScrollView) {
  RectNode* view = Ui("view", nullptr, {200, 200});
  RectNode* content = Ui("content", view, {0, 600});
  content->SetAnchorMin({0, 1});
  content->SetAnchorMax({1, 1});
  content->SetPivot({0, 1});
  Global("view", view->sceneObject());
  Global("content", content);
  ASSERT_TRUE(Run(R"(
    scroll = view:AddComponent(Engine.UI.ScrollRect)
    scroll.content = content
    scroll.horizontal = false
    scroll.movementType = Engine.UI.ScrollRectMovementType.Clamped
    heard = {}
    id = scroll.onValueChanged:AddListener(function(p) heard[#heard + 1] = p.y end)
    scroll.verticalNormalizedPosition = 0.25
  )")) << errors;
  // Content of 600 in a view of 200 leaves 400 to scroll. Position 0.25 counts from the bottom, so
  // the content has moved up by 0.75 * 400 = 300.
  EXPECT_NEAR(content->anchoredPosition().y, 300, 1e-3);
  view->sceneObject()->GetComponent<ScrollRect>()->Step(0.02f);
  EXPECT_TRUE(Run(R"(
    assert(#heard == 1 and math.abs(heard[1] - 0.25) < 1e-4, #heard)
    scroll.velocity = Engine.Vector2(0, 100)
    scroll:StopMovement()
    assert(scroll.velocity.y == 0)
    scroll.onValueChanged:RemoveListener(id)
    scroll.verticalNormalizedPosition = 1
  )")) << errors;
  view->sceneObject()->GetComponent<ScrollRect>()->Step(0.02f);
  EXPECT_TRUE(Run("assert(#heard == 1)")) << errors;
}

}  // namespace
}  // namespace engine

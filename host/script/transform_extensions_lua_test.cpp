// The node operations as scripts call them: each row of a Lua table runs an operation on a small
// scene and compares what it left with what it must leave.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/core/log.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/generated_renderers.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/layout/grid_layout_group.h"
#include "engine/ui/layout/layout_group.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/testing/system_fonts.h"
#include "engine/ui/text.h"
#include "host/assets/testing/depot_test_support.h"
#include "host/assets/ui_desc.h"
#include "host/script/transform_extensions.h"
#include "host/ui/no_drawing_ray_cast.h"
#include "host/ui/pointer_listeners.h"

namespace OrvanClient {
namespace {

// Runs Lua chunks against small scenes and turns what they find into gtest results. SetUp puts the
// helpers near, check and object into the Lua state, check appends each failed row to the global
// table failures, and Run executes a chunk and hands that table back as text, so an empty string
// means success. UiOpsLuaTest adds a canvas scene on top, which native assertions and scripts look
// at from both sides. Globals live on between the chunks of one test, and failures is not emptied
// between them, so a failed row shows up again in later runs of the same test.
class TransformExtensionsLuaTest : public engine::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    // With a fixed step the timed tests can count frames instead of waiting: each frame is worth
    // exactly 0.1 s, and the expected halfway values below depend on it.
    engine::Time::SetFixedStep(0.1);
    // The tween list is static and outlives a test, so it is emptied here as well as in TearDown;
    // a leftover tween would otherwise be stepped by the frames of this test.
    engine::Tweens::Clear();
    // Shared by the scripts: near(a, b) and a check that collects every failed row.
    ASSERT_TRUE(server.DoString(R"(
      failures = {}
      function near(a, b, eps) return math.abs(a - b) <= (eps or 1e-3) end
      function check(name, ok, detail)
        if not ok then failures[#failures + 1] = name .. (detail ~= nil and (": " .. tostring(detail)) or "") end
      end
      function object(name, parent)
        local so = Engine.SceneObject.New(name)
        if parent then so.node:SetParent(parent.node, false) end
        return so
      end
    )")) << errors;
  }
  void TearDown() override {
    // Undoes the set-up in reverse: the tweens go first, and the base class is torn down last.
    engine::Tweens::Clear();
    LuaTest::TearDown();
  }
  // Runs a chunk and returns the collected failures, one per line.
  std::string Run(const std::string& chunk) {
    // A chunk that does not compile or stops with an error comes back as text too. It can never
    // equal the empty string the tests expect, so the message appears in the failed comparison.
    if (!server.DoString(chunk)) return "error: " + errors;
    // The last argument asks for one result to be left on the Lua stack, and the name before it
    // labels the chunk in error messages. The doubled backslash reaches Lua as the escape for a
    // newline.
    EXPECT_TRUE(server.DoString("return table.concat(failures, '\\n')", "=failures", 1)) << errors;
    // Copied into a std::string before the pop, because the pointer from lua_tostring is only good
    // while the value is on the stack.
    std::string out = lua_tostring(server.L(), -1);
    lua_pop(server.L(), 1);
    return out;
  }
};

// The parent stands at (10, 0, 0) turned 90 degrees about y, which takes local +z to world +x and
// local +x to world -z. Local (5, 6, 7) therefore lies at (10 + 7, 6, -5), and world (10, 1, 1)
// reads back as local (-1, 1, 0). Angles work the same way: local 270 plus the parent's 90 gives
// 0, and a world 45 is local -45, read as 315. SetLookDir works in the parent's space, hence a
// local 90, while SetLookAt takes a world point.
TEST_F(TransformExtensionsLuaTest, NodeTransformOperations) {
  EXPECT_EQ(Run(R"(
    local root = object("root")
    root.node:SetPosition(10, 0, 0)
    root.node:SetRotation(0, 90, 0)
    local n = object("n", root).node
    n:SetPosition(1, 2, 3)
    local x, y, z = n:GetPosition()
    check("local position", x == 1 and y == 2 and z == 3)
    n:SetPositionX(5); n:SetPositionY(6); n:SetPositionZ(7)
    x, y, z = n:GetPosition()
    check("one component each", x == 5 and y == 6 and z == 7)
    x, y, z = n:GetGlobalPosition()
    check("world position through the turned parent", near(x, 17) and near(y, 6) and near(z, -5), x .. "," .. z)
    n:SetGlobalPosition(10, 1, 1)
    x, y, z = n:GetPosition()
    check("world position set", near(x, -1) and near(y, 1) and near(z, 0), x .. "," .. y .. "," .. z)
    n:SetScale(2, 3, 4)
    x, y, z = n:GetScale()
    check("local scale", x == 2 and y == 3 and z == 4)
    n:SetRotation(0, -90, 0)
    x, y, z = n:GetRotation()
    check("Euler angles read back in 0..360", near(x, 0) and near(y, 270) and near(z, 0), y)
    x, y, z = n:GetGlobalRotation()
    check("world rotation adds the parent's", near(y, 0) or near(y, 360), y)
    n:SetGlobalRotation(0, 45, 0)
    x, y, z = n:GetRotation()
    check("world rotation set", near(y, 315), y)
    n:SetLookDir(1, 0, 0)
    x, y, z = n:GetRotation()
    check("look direction", near(y, 90), y)
    n:SetLookAt(10, 1, 10)  -- straight ahead in the world: +z from the node at (10, 1, 1)
    local f = n.forward
    check("look at a world point", near(f.z, 1) and near(f.x, 0), f.x .. "," .. f.z)
    n:ResetPRS()
    x, y, z = n:GetPosition()
    local sx, sy, sz = n:GetScale()
    local rx, ry, rz = n:GetRotation()
    check("reset", x == 0 and y == 0 and z == 0 and sx == 1 and sy == 1 and sz == 1 and rx == 0 and ry == 0 and rz == 0)
  )"), "");
}

// The box is centred at y = 2.5 and 1 high, so its top is at 3. It reaches 5 units each way in x
// and z, which puts x = 20 outside even with the mask -1, where all layer bits are set. The last
// row aims at the box but asks for layer 4 only, while the box is on layer 3. Both misses give
// -9999.
TEST_F(TransformExtensionsLuaTest, HeightUnderAPointOrTheNoHeightValue) {
  EXPECT_EQ(Run(R"(
    local ground = object("ground")
    ground.layer = 3
    ground.node.localPosition = Engine.Vector3(0, 2.5, 0)
    ground:AddComponent(Engine.BoxCollider).size = Engine.Vector3(10, 1, 10)
    local probe = object("probe").node
    check("hit: top of the box", near(probe:GetHeightByRaycast(1, 1, 1 << 3), 3))
    check("outside the box", probe:GetHeightByRaycast(20, 0, -1) == -9999)
    check("masked out", probe:GetHeightByRaycast(1, 1, 1 << 4) == -9999)
  )"), "");
}

// The chain is root, a, b, c. SetLayer returns the layer from before the call, and for a number
// outside 0 to 31 it changes nothing and returns the current one. AddChild keeps local values, so
// the loose node at x = 4 moves to 104 in the world once it hangs under the root at 100. A move
// that would put a node beneath its own descendant is refused, also when the target is given by
// path.
TEST_F(TransformExtensionsLuaTest, HierarchyActivityAndLayers) {
  EXPECT_EQ(Run(R"(
    local root = object("root")
    local a = object("a", root)
    local b = object("b", a)
    local c = object("c", b)
    root.layer = 1
    check("old layer returned", root.node:SetLayer(5, true) == 1)
    check("every descendant", a.layer == 5 and b.layer == 5 and c.layer == 5)
    check("without children", root.node:SetLayer(7) == 5 and root.layer == 7 and a.layer == 5)
    for _, bad in ipairs({-1, 32, 1000}) do
      check("layer " .. bad .. " refused", root.node:SetLayer(bad, true) == 7 and root.layer == 7 and a.layer == 5)
    end

    local loose = object("loose")
    loose.node:SetPosition(4, 0, 0)
    root.node:SetPosition(100, 0, 0)
    check("added", root.node:AddChild(loose.node) == true)
    local x = loose.node:GetPosition()
    check("local placement kept, not the world one", x == 4 and loose.node.parent == root.node)
    local other = object("other")
    check("by path to a grandchild", root.node:AddChild(other.node, "a/b") and other.node.parent == b.node)
    check("missing path", root.node:AddChild(object("x").node, "a/nothing") == false)
    check("an ancestor cannot become a child", c.node:AddChild(a.node) == false and a.node.parent == root.node)
    check("nor by path", b.node:AddChild(root.node, "c") == false and root.node.parent == nil)

    b.node:SetVisible(false)
    check("deactivated", not b.activeSelf and not c.activeInHierarchy)
    b.node:SetVisible(true)
    check("activated", b.activeSelf and c.activeInHierarchy)

    local col = a:AddComponent(Engine.BoxCollider)
    check("nearest in parent", c.node:GetNeastComponentInParent(Engine.BoxCollider) == col)
    b:SetActive(false)
    check("inactive objects search their inactive ancestors", c.node:GetNeastComponentInParent(Engine.BoxCollider) == col)
    check("none", c.node:GetNeastComponentInParent(Engine.SphereCollider) == nil)
  )"), "");
  // Children are destroyed at the end of the frame.
  ASSERT_TRUE(server.DoString("Engine.SceneObject.Find('root').node:ClearAllChild()")) << errors;
  Frames(1);
  // The root is looked up by name again, since the locals of the first chunk ended with it.
  EXPECT_EQ(Run(R"(
    local root = Engine.SceneObject.Find("root")
    check("children gone", root.node.childCount == 0, root.node.childCount)
  )"), "");
}

TEST_F(TransformExtensionsLuaTest, TweensStartAtOnceAndHonourTheirEase) {
  // n and scaleTween are globals on purpose: the chunks after the frames read them again.
  ASSERT_TRUE(server.DoString(R"(
    n = object("n").node
    local E = Engine.Tweening.Ease
    scaleTween = n:DOScale(3, 3, 3, 1, E.Linear)
    n:DORotate(0, 0, 270, 1, E.Linear)
  )")) << errors;
  // The first frame after a tween is made does not advance it, so six frames are five steps of 0.1
  // s. Scale is then halfway from 1 to 3, at 2. Turning from 0 to 270 the short way means going to
  // -90, so halfway is -45, read as 315.
  Frames(6);  // 0.5 s
  EXPECT_EQ(Run(R"(
    local sx = n:GetScale()
    check("scale halfway", near(sx, 2), sx)
    local _, _, rz = n:GetRotation()
    check("rotation by the shortest way", near(rz, 315, 0.05), rz)
    check("the tween reached Lua", scaleTween:IsPlaying())
  )"), "");
  // Eleven steps in all pass the one second of the tweens. The scale must then be exactly 3,
  // without a tolerance, and the tween must no longer be active.
  Frames(6);
  EXPECT_EQ(Run(R"(
    local sx = n:GetScale()
    check("scale done", sx == 3, sx)
    check("the tween ended", not scaleTween:IsActive())
  )"), "");
}

// A channel is multiplied by 255, rounded and kept within 0 to 255. The ties decide the rounding
// rule: 127.5 goes up to 128 but 126.5 goes down to 126, the even neighbour each time, where
// rounding halves up would give 127 for the second. The rows 0.4999 (127.47) and 0.5001 (127.53)
// lie just either side of a tie.
TEST(ColorByteTest, ChannelsRoundHalvesToEvenAndClamp) {
  struct Case {
    float channel;
    int byte;
  } cases[] = {{0, 0}, {1, 255}, {0.5f, 128}, {127.5f / 255, 128}, {126.5f / 255, 126}, {0.2f, 51},
               {-0.5f, 0}, {1.5f, 255}, {0.4999f, 127}, {0.5001f, 128}};
  for (const Case& c : cases) EXPECT_EQ(TransformExtensions::ColorByte(c.channel), c.byte) << c.channel;
}

// A canvas with a panel (rect node, image) holding a label (rect node, text), made natively and
// reached by name from the scripts.
engine::Vector3 Vector3Of(engine::Vector2 v) { return {v.x, v.y, 0}; }

// The native members and the Lua globals share names but not types: the Lua side holds the nodes,
// the C++ side the scene objects and their components. The object plain has neither a rect node
// nor a graphic, text or canvas, and serves the rows that expect an operation to do nothing,
// return a fallback or raise an error.
class UiOpsLuaTest : public TransformExtensionsLuaTest {
 protected:
  // The base set-up must come first, since it prepares the Lua server and the check helper that
  // the chunks use.
  void SetUp() override {
    TransformExtensionsLuaTest::SetUp();
    using engine::SceneObject;
    // The node type is passed at creation. The static_casts to RectNode here and in the tests rely
    // on it, as they check nothing at run time.
    canvas = SceneObject::Create("canvas", engine::RectNode::StaticType());
    canvas->AddComponent<engine::Canvas>();
    auto* cr = static_cast<engine::RectNode*>(canvas->node());
    // The 800 x 600 size enters the expected numbers of the layout tests, so changing it means
    // working those out again.
    cr->SetSizeDelta({800, 600});
    panel = SceneObject::Create("panel", engine::RectNode::StaticType());
    panel->node()->SetParent(canvas->node(), false);
    image = panel->AddComponent<engine::Image>();
    label = SceneObject::Create("label", engine::RectNode::StaticType());
    label->node()->SetParent(panel->node(), false);
    text = label->AddComponent<engine::Text>();
    // Created without a node type and without a parent, so it gets no rect node and has no canvas
    // above it.
    plain = SceneObject::Create("plain");
    ASSERT_TRUE(server.DoString(R"(
      panel = Engine.SceneObject.Find("canvas/panel").node
      label = Engine.SceneObject.Find("canvas/panel/label").node
      plain = Engine.SceneObject.Find("plain").node
      canvas = Engine.SceneObject.Find("canvas").node
    )")) << errors;
  }
  // Borrowed pointers: the fixture fills them in SetUp and never deletes what they point to.
  engine::SceneObject *canvas = nullptr, *panel = nullptr, *label = nullptr, *plain = nullptr;
  engine::Image* image = nullptr;
  engine::Text* text = nullptr;
};

// GetUISize reports the resulting size, not the size delta: with the anchors at 0 and 1 across a
// parent 800 wide, a delta of 200 gives 1000, while the height stays 100 because both y anchors
// are 0. SetPivotX and SetPivotY each replace one component and leave the other. The canvas order
// is set to 7 and then shifted by 3, so a descendant reads 10; without a canvas above, the answer
// is 0.
TEST_F(UiOpsLuaTest, RectNodeLayout) {
  EXPECT_EQ(Run(R"(
    panel:SetUIPosition(10, 20)
    local x, y = panel:GetUIPosition()
    check("anchored position", x == 10 and y == 20)
    x, y = plain:GetUIPosition()
    check("no rect node reads 0, 0", x == 0 and y == 0)
    plain:SetUIPosition(5, 5)  -- nothing, no error
    panel:SetUISize(200, 100)
    local w, h = panel:GetUISize()
    check("size", w == 200 and h == 100)
    panel:SetUIAnchorMin(0, 0); panel:SetUIAnchorMax(1, 0)
    w, h = panel:GetUISize()
    check("anchors stretch the width", w == 1000 and h == 100, w)
    panel:SetUIAnchorMin(0.5, 0.5); panel:SetUIAnchorMax(0.5, 0.5)
    panel:SetUIPivot(0, 1)
    panel:SetPivotX(0.25)
    panel:SetPivotY(0.75)
    local p = Engine.SceneObject.Find("canvas/panel").node.pivot
    check("pivot components", p.x == 0.25 and p.y == 0.75)
    panel:SetUIPosition3D(1, 2, 3)
    x, y = panel:GetUIPosition()
    check("3D anchored position", x == 1 and y == 2 and panel:GetPosition() ~= nil)
    canvas:SetSortingOrder(7)
    check("canvas order, read from a descendant", label:GetParentCanvasSortingOrder() == 7)
    canvas:SetSortingOrderOff(3, false)
    check("order offset", label:GetParentCanvasSortingOrder() == 10)
    check("no canvas above", plain:GetParentCanvasSortingOrder() == 0)
  )"), "");
  // Unlike SetUIPosition, which ignores a node without a rect, the pivot setters raise a Lua error
  // that names the problem.
  for (const char* op : {"plain:SetPivot(0, 0)", "plain:SetPivotX(0)", "plain:SetPivotY(0)"})
    EXPECT_NE(ErrorOf(op).find("is not a rect node"), std::string::npos) << op;
}

// The orders of plain renderers below a node are changed, while the canvas renderers of the UI
// keep theirs at 0. One sprite sits directly under the panel and another two levels down on an
// inactive object, so the rows cover both depth and the optional flag that includes inactive
// objects.
TEST_F(UiOpsLuaTest, SortingOrdersOfRenderersInChildrenLeaveTheUiToItsCanvas) {
  auto* spark = engine::SceneObject::Create("spark");
  spark->node()->SetParent(panel->node(), false);
  auto* sparkRenderer = spark->AddComponent<engine::SpriteRenderer>();
  auto* trail = engine::SceneObject::Create("trail");
  trail->node()->SetParent(label->node(), false);
  auto* trailRenderer = trail->AddComponent<engine::SpriteRenderer>();
  // Inactive, so that only calls passing true may reach this renderer.
  trail->SetActive(false);
  Frames(1);  // the canvas rebuild gives the image its canvas renderer
  auto* imageRenderer = image->canvasRenderer();
  ASSERT_NE(imageRenderer, nullptr);
  struct Case {
    const char* call;
    int spark, trail;
  } cases[] = {
      {"panel:SetSortingOrder(5)", 5, 0},  // active renderers only
      {"panel:SetSortingOrder(7, true)", 7, 7},
      {"panel:SetSortingOrderOff(3, false)", 10, 7},
      {"panel:SetSortingOrderOff(-2, true)", 8, 5},
  };
  // The rows build on each other and nothing is reset between them. The active sprite goes 5, 7, 7
  // + 3 = 10, 10 - 2 = 8; the inactive one goes 0, 7, stays at 7 when the flag is false, then 7 -
  // 2 = 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(server.DoString(c.call)) << errors;
    EXPECT_EQ(sparkRenderer->sortingOrder, c.spark);
    EXPECT_EQ(trailRenderer->sortingOrder, c.trail);
    EXPECT_EQ(imageRenderer->sortingOrder, 0) << "the image keeps its canvas's order";
  }
  // On a node with a canvas the layer and the distance go to the canvas itself. The plain object
  // has none, and the chunk must still finish without an error.
  ASSERT_TRUE(server.DoString("canvas:SetSortingLayer(4) canvas:SetCanvasDistance(30) plain:SetSortingLayer(9)")) << errors;
  EXPECT_EQ(canvas->GetComponent<engine::Canvas>()->sortingLayerID, 4);
  EXPECT_EQ(canvas->GetComponent<engine::Canvas>()->planeDistance, 30);
}

// The grid is on the panel and the horizontal group on the label, so each setter meets both a
// matching and a foreign target. The label is sent a grid-only call and the plain object a
// padding; both must pass without an error, and the assertions show that the real groups hold the
// values meant for them.
TEST_F(UiOpsLuaTest, LayoutGroupSettings) {
  auto* grid = panel->AddComponent<engine::GridLayoutGroup>();
  auto* row = label->AddComponent<engine::HorizontalLayoutGroup>();
  ASSERT_TRUE(server.DoString(R"(
    panel:SetPadding(1, 2, 3, 4)
    panel:SetLayoutGridCellSize(40, 30)
    panel:SetLayoutGridSpacing(5, 6)
    panel:SetLayoutGridConstraintCount(3)
    label:SetLayoutHOrVSpacing(12)
    label:SetLayoutGridCellSize(1, 1)  -- not a grid: nothing
    plain:SetPadding(9, 9, 9, 9)       -- no group: nothing
  )")) << errors;
  EXPECT_EQ(grid->padding(), (engine::RectOffset{1, 2, 3, 4}));
  EXPECT_EQ(grid->cellSize(), engine::Vector2(40, 30));
  EXPECT_EQ(grid->spacing(), engine::Vector2(5, 6));
  EXPECT_EQ(grid->constraintCount(), 3);
  EXPECT_EQ(row->spacing(), 12);
}

// The four numbers of GetRectTransformPos are a point in the panel's own rect and a reference
// point in the parent's, both as fractions; left out, the pivots are used. The corner is at (50 -
// 100, 40 - 50) = (-50, -10), and the pivot at (50 - 400, 40 - 300) = (-350, -260). Moving the
// corner to (100, 100) and resizing to 300 x 200 about it puts the centred pivot at (250, 200),
// where the later resize to 100 x 100 leaves it.
TEST_F(UiOpsLuaTest, RectTransformPositionAndSize) {
  // Parent 800 x 600, pivot (0.5, 0.5); panel 200 x 100 anchored at the parent's lower-left
  // corner, pivot at its centre, 50 right and 40 up.
  EXPECT_EQ(Run(R"(
    panel:SetUIAnchorMin(0, 0); panel:SetUIAnchorMax(0, 0)
    panel:SetUISize(200, 100)
    panel:SetUIPosition(50, 40)
    local x, y = panel:GetRectTransformPos(0, 0, 0, 0)
    check("lower-left from the parent's lower-left", near(x, -50) and near(y, -10), x .. "," .. y)
    x, y = panel:GetRectTransformPos()
    check("pivot from the parent's pivot", near(x, -350) and near(y, -260), x .. "," .. y)
    panel:SetRectTransformPos(100, 100, 0, 0, 0, 0)
    x, y = panel:GetRectTransformPos(0, 0, 0, 0)
    check("moved so that the corner lands", near(x, 100) and near(y, 100), x .. "," .. y)
    panel:SetRectTransformSize(300, 200, 0, 0)
    local w, h = panel:GetUISize()
    x, y = panel:GetRectTransformPos(0, 0, 0, 0)
    check("resized about the lower-left corner", near(w, 300) and near(h, 200) and near(x, 100) and near(y, 100),
          w .. "x" .. h .. " at " .. x .. "," .. y)
    panel:SetRectTransformSize(100, 100)
    local cx, cy = panel:GetRectTransformPos(0.5, 0.5, 0, 0)
    check("short form keeps the pivot point", near(cx, 250) and near(cy, 200), cx .. "," .. cy)
  )"), "");
  // Opened before the chunk, so that the warning logged during the call is captured. The canvas
  // serves as the node without a parent.
  engine::ScopedLogCapture log;
  ASSERT_TRUE(server.DoString(R"(
    local orphan = Engine.SceneObject.Find("canvas").node
    orphan:SetRectTransformPos(10, 20)
    local x, y = orphan:GetRectTransformPos()
    orphanPos = (x == 0 and y == 0) and "0,0" or (x .. "," .. y)
  )")) << errors;
  // The expected text says that there is no parent node and that setting the position failed. The
  // call warns and goes on: the script is not stopped by an error.
  EXPECT_TRUE(log->Contains(engine::LogLevel::Warning, "没有父节点，设置位置失败"));
  EXPECT_EQ(Run("check('no parent rect reads 0, 0', orphanPos == '0,0', orphanPos)"), "");
}

TEST_F(UiOpsLuaTest, GraphicColourBytes) {
  // An alpha of 0.5 is 127.5 in bytes, a tie, so a stored 128 shows that the untouched alpha went
  // through the rounding too.
  image->SetColor({1, 1, 1, 0.5f});
  EXPECT_EQ(Run(R"(
    panel:SetColor(255, 0, 0)
    plain:SetColor(1, 2, 3)  -- no graphic: nothing
    panel:SetAlpha(200)
  )"), "");
  // SetColor kept the alpha through the byte rounding (0.5 -> 128), then SetAlpha replaced it.
  EXPECT_EQ(image->color(), engine::Color(1, 0, 0, 200 / 255.0f));
  // Set again and coloured without SetAlpha, because the call above overwrote the alpha that
  // SetColor had left.
  image->SetColor({1, 1, 1, 0.5f});
  ASSERT_TRUE(server.DoString("panel:SetColor(255, 0, 0)")) << errors;
  EXPECT_EQ(image->color().a, 128 / 255.0f);
  // The fourth argument, when given, takes the place of the kept alpha.
  ASSERT_TRUE(server.DoString("panel:SetColor(10, 20, 30, 40)")) << errors;
  EXPECT_EQ(image->color(), engine::Color(10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 40 / 255.0f));
}

// The tween and SetColor treat the alpha differently: 0.5 becomes 127 here, cut down from 127.5,
// where SetColor makes it 128. The colour channels are rounded, so 25.5 after the first step gives
// 26.
TEST_F(UiOpsLuaTest, ColourTweenLeavesTheAlphaCutToAByte) {
  image->SetColor({0, 0, 0, 0.5f});
  ASSERT_TRUE(server.DoString("colorTween = panel:DOColor(255, 255, 255, 1, false, Engine.Tweening.Ease.Linear)"))
      << errors;
  Frames(2);  // the first step
  EXPECT_EQ(image->color().a, 127 / 255.0f);
  EXPECT_NEAR(image->color().r, 26 / 255.0f, 1e-6);  // 0.1 of the way, as a byte
  // Ten more steps complete the second. The colour arrives at white, and the alpha is still 127,
  // not worn down further by each step.
  Frames(10);
  EXPECT_EQ(image->color(), engine::Color(1, 1, 1, 127 / 255.0f));
}

// Each tween of the first chunk lasts one second with linear ease, so after half of it the values
// are plain midpoints. The move is relative: from (10, 10) by (100, -10) ends at (110, 0), with
// (60, 5) halfway. The scale runs from 1 to 3 and from 1 to 5, giving 2 and 3. The rotation does
// not take the short way, which for 720 degrees would be no turn at all.
TEST_F(UiOpsLuaTest, UiTweens) {
  auto* pr = static_cast<engine::RectNode*>(panel->node());
  pr->SetAnchoredPosition({10, 10});
  ASSERT_TRUE(server.DoString(R"(
    local E = Engine.Tweening.Ease
    panel:DOMoveDeltaUI(100, -10, 1, false, E.Linear)
    label:DORotateUI(720, 1, E.Linear)
    label:DoScaleUI(3, 5, 1, true, E.Linear)
    panel:DOAlphaF(0, 1, false, E.Linear)
    missing = plain:DOMoveUI(1, 1, 1, false)
  )")) << errors;
  Frames(6);  // 0.5 s
  EXPECT_TRUE(engine::Approximately(Vector3Of(pr->anchoredPosition()), {60, 5, 0}));
  EXPECT_NEAR(label->node()->localEulerAngles().z, 0, 0.05);  // a full turn of two
  EXPECT_TRUE(engine::Approximately(label->node()->localScale(), {2, 3, 0}));
  EXPECT_NEAR(image->color().a, 0.5f, 1e-4);
  // The variable missing was assigned by the earlier chunk, and a nil there means that DOMoveUI
  // returned no tween for a node without a rect.
  EXPECT_EQ(Run("check('no rect node: no tween', missing == nil)"), "");
  // A canvas group takes the alpha tween in place of the graphic.
  auto* group = panel->AddComponent<engine::CanvasGroup>();
  ASSERT_TRUE(server.DoString("panel:DOAlphaF(0.25, 0.5, false, Engine.Tweening.Ease.Linear)")) << errors;
  // Five steps of 0.1 s cover the whole 0.5 s, so this is the end value and not a midpoint.
  Frames(6);
  EXPECT_NEAR(group->alpha(), 0.25f, 1e-4);
}

// Reads fall back to 0 or an empty string where the component is absent. The sprite calls here run
// with no atlas loaded: SetSprite only logs a warning, and DoSpriteAnimation still returns a
// tween, whose duration is the 3 given as its last argument, so a script can go on using the
// result.
TEST_F(UiOpsLuaTest, ImagesAndText) {
  engine::ScopedLogCapture log;
  EXPECT_EQ(Run(R"(
    panel:SetPercent(0.25)
    check("fill amount", panel:GetPercent() == 0.25)
    panel:SetPercent(3)
    check("fill amount clamped", panel:GetPercent() == 1)
    check("no image reads 0", plain:GetPercent() == 0)
    panel:SetAlphaHit(0.5)
    check("no sprite yet", panel:GetSprite() == nil)
    panel:SetSprite("UI/Bag.ab", "icon")
    label:SetText("hello")
    check("text", label:GetText() == "hello")
    check("no text reads empty", plain:GetText() == "")
    label:SetFontSize(30)
    local idle = plain:DoSpriteAnimation("ui/bag", "walk", 2, 3)
    check("a tween all the same", idle ~= nil and near(idle:Duration(), 3))
  )"), "");
  EXPECT_EQ(image->alphaHitTestMinimumThreshold, 0.5f);
  EXPECT_EQ(text->text(), "hello");
  EXPECT_EQ(text->fontSize(), 30);
  // The atlas is the bundle name without ".ab", lower-cased.
  EXPECT_TRUE(log->Contains(engine::LogLevel::Warning,
                            "atlas_des == null , bundle transformname : panel , bundleName : ui/bag , spritename : icon "));
}

// A package of a few assets by path, each loaded at once.
class FixedPackage : public engine::BundlePackage {
 public:
  // Looked up at each load, so a test can add an asset after installing the package and have later
  // loads find it.
  std::map<std::string, std::shared_ptr<engine::Object>> assets;
  std::shared_ptr<engine::AssetHandle> LoadAsset(const std::string& p, const engine::TypeInfo*) override {
    auto it = assets.find(p);
    // An unknown path gives a null handle, which is how the tests play a missing asset.
    if (it == assets.end()) return nullptr;
    auto h = std::make_shared<engine::AssetHandle>(p);
    h->Retain();
    // Finished before it is returned, so nobody has to wait for a frame to get the asset.
    h->Finish(it->second);
    return h;
  }
  // The asynchronous form is done on return as well, which lets the tests call LoadAsync and use
  // the atlas on the next line.
  std::shared_ptr<engine::AssetHandle> LoadAssetAsync(const std::string& p, const engine::TypeInfo* t) override {
    return LoadAsset(p, t);
  }
};

// Four sprites at speed 2 play at 16 a second, so one loop lasts 4 / 16 = 0.25 s, the duration the
// tween must report.
TEST_F(UiOpsLuaTest, SpriteAnimationRunsEightFramesASecondAtSpeedOne) {
  DepotTestScope scope;
  // The package is handed over to the scope, and pkg is only a borrowed pointer for adding assets.
  auto* pkg = scope.Install(std::make_unique<FixedPackage>());
  auto atlas = std::make_shared<UIAtlasDesc>();
  std::vector<UIAtlasDesc::SpritePtr> frames;
  // The widths 10, 11, 12 and 13 tell the sprites apart, so the size delta shows which one was
  // applied.
  for (int i = 0; i < 4; ++i) {
    frames.push_back(engine::Sprite::Create(nullptr, {0, 0, 10.0f + i, 10}));
    frames.back()->SetName("walk" + std::to_string(i));
  }
  atlas->mAnimationInfoList.push_back({});
  atlas->mAnimationInfoList.back().mAniName = "walk";
  atlas->mAnimationInfoList.back().mSpriteList = frames;
  pkg->assets["Assets/AssetPackage/ui/anim/ui_atlas_desc.asset"] = atlas;
  // The atlas has to be loaded before the animation starts. The depot is asked for the path
  // without its Assets/AssetPackage prefix, while the package is keyed by the full one.
  ASSERT_GT(DepotManager::GetInstance().LoadAsync("ui/anim/ui_atlas_desc.asset", ""), 0);
  ASSERT_TRUE(server.DoString("anim = panel:DoSpriteAnimation('ui/anim', 'walk', 2)")) << errors;
  EXPECT_EQ(Run("check('one loop in a quarter second', near(anim:Duration(), 0.25), anim:Duration())"), "");
  Frames(2);  // 0.1 s: v = 0.4, the second frame
  EXPECT_EQ(image->sprite(), frames[1]);
  EXPECT_EQ(static_cast<engine::RectNode*>(panel->node())->sizeDelta().x, 11);  // its native size
  // Three more steps make 0.4 s, well past the 0.25 s, so the tween has ended and the last sprite
  // must remain.
  Frames(3);
  EXPECT_EQ(image->sprite(), frames[3]);  // ends on the fourth
  EXPECT_EQ(Run("check('ended', not anim:IsActive())"), "");
}

TEST_F(UiOpsLuaTest, SetSpriteFromTheAtlasOfTheBundleNameWithSizeAndPivot) {
  DepotTestScope scope;
  auto* pkg = scope.Install(std::make_unique<FixedPackage>());
  auto atlas = std::make_shared<UIAtlasDesc>();
  // The pivot (0.25, 0.5) of a 40 x 20 sprite is (10, 10) in pixels. Over the unchanged 100 x 50
  // rect that gives (0.1, 0.2); with the native size applied first it gives (0.25, 0.5) again, so
  // the last row also fixes the order: size, then pivot.
  auto icon = engine::Sprite::Create(nullptr, {0, 0, 40, 20}, {0.25f, 0.5f});
  icon->SetName("icon");
  atlas->mSpriteList.push_back(icon);
  pkg->assets["Assets/AssetPackage/ui/bag/ui_atlas_desc.asset"] = atlas;
  ASSERT_GT(DepotManager::GetInstance().LoadAsync("ui/bag/ui_atlas_desc.asset", ""), 0);
  auto* r = static_cast<engine::RectNode*>(panel->node());
  struct Case {
    const char* call;
    bool shown;
    engine::Vector2 size, pivot;
  } cases[] = {
      {"panel:SetSprite('UI/Bag.ab', 'missing', true, true)", false, {100, 50}, {0.5f, 0.5f}},
      {"panel:SetSprite('UI/Bag.ab', 'icon')", true, {100, 50}, {0.5f, 0.5f}},
      {"panel:SetSprite('ui/bag', 'icon', true)", true, {40, 20}, {0.5f, 0.5f}},
      // The sprite's pivot in pixels (10, 10) over the size delta.
      {"panel:SetSprite('UI/BAG.ab', 'icon', false, true)", true, {100, 50}, {0.1f, 0.2f}},
      {"panel:SetSprite('UI/Bag.ab', 'icon', true, true)", true, {40, 20}, {0.25f, 0.5f}},
  };
  // Sprite, size and pivot are put back before each row, so the rows are independent. The row with
  // an unknown sprite name asks for both size and pivot and must change neither.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    image->SetSprite(nullptr);
    r->SetSizeDelta({100, 50});
    r->SetPivot({0.5f, 0.5f});
    ASSERT_TRUE(server.DoString(c.call)) << errors;
    EXPECT_EQ(image->sprite() == icon, c.shown);
    EXPECT_TRUE(engine::Approximately(Vector3Of(r->sizeDelta()), Vector3Of(c.size)));
    EXPECT_TRUE(engine::Approximately(Vector3Of(r->pivot()), Vector3Of(c.pivot)));
  }
}

// The three materials are added to the package one at a time, to show what each missing one holds
// back. Going back to normal needs the image material for anything to happen at all; if only the
// font material is missing, images are restored and texts stay grey.
TEST_F(UiOpsLuaTest, GreyMaterialsGoToImagesAndTextsInChildrenInactiveOnesToo) {
  DepotTestScope scope;
  auto* pkg = scope.Install(std::make_unique<FixedPackage>());
  auto grey = std::make_shared<engine::Material>();
  auto font = std::make_shared<engine::Material>();
  // The text must receive its material although its object is inactive.
  label->SetActive(false);
  // Without the images' normal material nothing changes, texts included.
  ASSERT_TRUE(server.DoString("panel:SetGray(false)")) << errors;
  EXPECT_NE(image->material(), grey);
  // The grey material was absent until now. From here on the package can supply it.
  pkg->assets["Assets/AssetPackage/default/mat_ui_gray.mat"] = grey;
  ASSERT_TRUE(server.DoString("panel:SetGray(true)")) << errors;
  EXPECT_EQ(image->material(), grey);
  EXPECT_EQ(text->material(), grey);  // on an inactive object
  pkg->assets["Assets/AssetPackage/default/mat_ui_default.mat"] = std::make_shared<engine::Material>();
  ASSERT_TRUE(server.DoString("panel:SetGray(false)")) << errors;  // the font material is missing
  EXPECT_NE(image->material(), grey);
  EXPECT_EQ(text->material(), grey);
  pkg->assets["Assets/AssetPackage/default/mat_default_font.mat"] = font;
  ASSERT_TRUE(server.DoString("panel:SetGray(false)")) << errors;
  EXPECT_EQ(text->material(), font);
}

// The material is cloned before its shader is changed, since several images may share one material
// and must not be altered through each other.
TEST_F(UiOpsLuaTest, SetShaderGivesEachImageACopyWithTheShader) {
  auto own = std::make_shared<engine::Material>();
  // A marker value: finding 3 in the new material proves that it is a copy with the properties
  // kept, not a fresh one.
  own->SetFloat("_Stencil", 3);
  image->SetMaterial(own);
  // An unknown shader name leaves the very same material in place, and no copy is made.
  ASSERT_TRUE(server.DoString("panel:SetShader('No/Such shader')")) << errors;
  EXPECT_EQ(image->material(), own);
  ASSERT_TRUE(server.DoString("panel:SetShader('UI/Gray')")) << errors;
  auto copy = image->material();
  ASSERT_NE(copy, own);
  ASSERT_TRUE(copy->shader);
  EXPECT_EQ(copy->shader->shaderName, "UI/Gray");
  EXPECT_EQ(copy->GetFloat("_Stencil"), 3);
  EXPECT_FALSE(own->shader);  // the original is left as it was
}

TEST_F(UiOpsLuaTest, TextAlignmentAndPreferredSizes) {
  // Without a known font the preferred sizes could not be compared. The rect is made 1000 wide so
  // that the text has room on one line.
  text->SetFont(engine::testing::LatinFont());
  static_cast<engine::RectNode*>(label->node())->SetSizeDelta({1000, 100});
  EXPECT_EQ(Run(R"(
    label:SetText("ab")
    local w2, h = label:GetTextPreferredWdith(), label:GetTextPreferredHeight()
    label:SetText("abab")
    local w4 = label:GetTextPreferredWdith()
    check("wider with more text", w2 > 0 and near(w4, 2 * w2, 1), w2 .. " " .. w4)
    check("a line high", h > 0, h)
    check("no text reads 0", plain:GetTextPreferredWdith() == 0 and plain:GetTextPreferredHeight() == 0)
    label:SetTextAlignment(7)
  )"), "");
  // SetTextAlignment takes the enum's number, and 7 is LowerCenter.
  EXPECT_EQ(text->alignment(), engine::TextAnchor::LowerCenter);
}

// Colour bytes become fractions of 255, so 51 is 0.2, and a missing fourth argument means opaque.
// A second call must find the existing outline and recolour it, or outlines would pile up on the
// label. The panel has an image but no text and so gets none.
TEST_F(UiOpsLuaTest, TextOutlineOnlyWhereATextIs) {
  EXPECT_EQ(Run(R"(
    local Outline = Engine.UI.Outline
    local so = Engine.SceneObject.Find("canvas/panel/label")
    label:SetTextOutline(255, 0, 51)
    local o = so:GetComponent(Outline)
    check("added with an opaque colour", o ~= nil and o.effectColor.r == 1 and o.effectColor.g == 0
          and near(o.effectColor.b, 0.2) and o.effectColor.a == 1)
    label:SetTextOutline(0, 0, 0, 128)
    check("the same outline takes the new colour", #so:GetComponents(Outline) == 1
          and near(so:GetComponent(Outline).effectColor.a, 128 / 255))
    panel:SetTextOutline(1, 2, 3)
    plain:SetTextOutline(1, 2, 3)
    check("no text: no outline", Engine.SceneObject.Find("canvas/panel"):GetComponent(Outline) == nil
          and Engine.SceneObject.Find("plain"):GetComponent(Outline) == nil)
  )"), "");
}

// Comparing before assigning spares the canvas a rebuild when scripts write the same text again
// and again. The vertices must be clean at the start, or the first expectation would say nothing.
TEST_F(UiOpsLuaTest, SetTextLeavesAnUnchangedTextAlone) {
  Frames(2);  // the canvas rebuild takes the new graphics
  ASSERT_FALSE(text->verticesDirty());
  ASSERT_TRUE(server.DoString("label:SetText('')")) << errors;  // what it shows already
  EXPECT_FALSE(text->verticesDirty());
  ASSERT_TRUE(server.DoString("label:SetText('new')")) << errors;
  EXPECT_TRUE(text->verticesDirty());
}

// Adding a callback replaces the one before, and Get returns the same listener each time. A click
// callback on a node without a graphic also adds an invisible ray-cast target, which touch
// callbacks do not. SetTouchEnabled picks its target in order: a graphic, with the invisible one
// counting as such, then the click listener, then the drag listener. The nodes plain, bare and
// canvas each reach a different stage of that order.
TEST_F(UiOpsLuaTest, ListenerOperationsSetOneCallbackEach) {
  EXPECT_EQ(Run(R"(
    got = {}
    local function note(s) got[#got + 1] = s end
    plain:AddClickEventListener(function(x, y) note("first") end)
    plain:AddClickEventListener(function(x, y) note(string.format("click %g,%g", x, y)) end)  -- replaces
    local l = ClickEventTriggerListener.Get(plain)
    check("one listener", l == ClickEventTriggerListener.Get(plain))
    l:SetPointerEventData(100, 200)
    check("replaced, not added", #got == 1 and got[1] == "click 100,200", table.concat(got, ";"))
    check("an invisible target for a node without graphic",
          Engine.SceneObject.Find("plain"):GetComponent(NoDrawingRayCast) ~= nil)
    panel:AddClickEventListener(function() end)
    check("none where a graphic is", Engine.SceneObject.Find("canvas/panel"):GetComponent(NoDrawingRayCast) == nil)
    plain:RemoveClickEventListener()
    l:SetPointerEventData(1, 1)
    check("removed", #got == 1)
    label:RemoveClickEventListener()  -- no listener there: nothing added
    check("remove adds nothing", Engine.SceneObject.Find("canvas/panel/label"):GetComponent(ClickEventTriggerListener) == nil)

    label:AddTouchDownListener(function(x, y) note("down") end)
    check("touch listeners add no target", Engine.SceneObject.Find("canvas/panel/label"):GetComponent(NoDrawingRayCast) == nil)
    label:SetObjTouchEnabled(false)
    check("touchEnable of the click listener", ClickEventTriggerListener.Get(label).touchEnable == false)
    panel:SetTouchEnabled(false)
    check("a graphic's ray-cast flag", Engine.SceneObject.Find("canvas/panel"):GetComponent(Engine.UI.Image).raycastTarget == false)
    plain:SetTouchEnabled(false)
    check("the invisible target is the graphic now", not Engine.SceneObject.Find("plain"):GetComponent(NoDrawingRayCast).raycastTarget)
    local bare = object("bare").node
    bare:AddTouchUpListener(function() end)
    bare:SetTouchEnabled(false)
    check("else the click listener", ClickEventTriggerListener.Get(bare).touchEnable == false)

    local d = DragEventTriggerListener.Get(canvas)
    canvas:AddDragListener(function(x, y) note("drag") end)
    canvas:SetTouchEnabled(false)  -- no graphic, no click listener: the drag listener
    check("else the drag listener", d.touchEnable == false)
    canvas:AddSubmitEventListener(function() note("submit") end)
    check("submit listener", SubmitEventTriggerListener.Get(canvas) ~= nil)
    local e = EventTriggerListener.Get(canvas)
    e.onClick = function() note("invoked") end
    e:InvokeClick()
    check("scripts call the timed step themselves", got[#got] == "invoked", got[#got])
  )"), "");
  // Removing the callback empties onClick but leaves the component on the object.
  auto* l = plain->GetComponent<ClickEventTriggerListener>();
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->onClick);
  auto* s = canvas->GetComponent<SubmitEventTriggerListener>();
  ASSERT_NE(s, nullptr);
  engine::BaseEventData submit;
  // Called directly in place of an event system, to show that the native event reaches the Lua
  // function.
  s->OnSubmit(submit);
  EXPECT_EQ(Run("check('submitted', got[#got] == 'submit', got[#got])"), "");
}

TEST_F(UiOpsLuaTest, NilArgumentsDoNothing) {
  // Each call is made with nil where a node, a material or a function goes.
  const char* calls[] = {
      "return panel:AddChild(nil) == false",
      "return panel:AddChild(nil, 'label') == false",
      "panel:SetImageMaterial(nil) return true",
      "label:SetTextMaterial(nil) return true",
      "panel:AddClickEventListener(nil) return true",
      "panel:AddDragListener(nil) return true",
      "panel:AddSubmitEventListener(nil) return true",
      "return ClickEventTriggerListener.Get(nil) == nil",
  };
  // Each chunk has to return true, either from its own comparison or from a plain return true
  // reached after the call, so a Lua error and a wrong answer both fail the row. The result is
  // popped each time to keep the stack level.
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(server.DoString(call, "=call", 1)) << errors;
    EXPECT_TRUE(lua_toboolean(server.L(), -1));
    lua_pop(server.L(), 1);
  }
  // Adding nil still creates the listener, only with an empty callback.
  auto* l = panel->GetComponent<ClickEventTriggerListener>();
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->onClick);
  l->SetPointerEventData(1, 1);  // an empty callback is skipped
}

// The repeating callback and the one for the end of the press are separate: taking the first away
// in the middle of a press stops the repetitions but not the end.
TEST_F(UiOpsLuaTest, LongPressFromScriptsAndItsRemoval) {
  ASSERT_TRUE(server.DoString(R"(
    presses, ended = {}, 0
    plain:AddLongPressEventListener(function(n) presses[#presses + 1] = n end)
    plain:AddLongPressEndEventListener(function() ended = ended + 1 end)
  )")) << errors;
  // The listener exists because the script calls above added it; the press is then driven
  // natively, with no real pointer.
  auto* l = plain->GetComponent<ClickEventTriggerListener>();
  engine::PointerEventData e;
  l->OnPointerDown(e);
  // The callback is given the number of the repetition, 1 for this one.
  Frames(4);  // 0.3 s: the first repetition
  ASSERT_TRUE(server.DoString("plain:RemoveLongPressEventListener()")) << errors;
  // The pointer stays down for another 0.5 s, longer than the first repetition needed, so a
  // callback still in place would have had time to run again.
  Frames(5);
  l->OnPointerUp(e);
  EXPECT_EQ(Run("check('one repetition, then none', #presses == 1 and presses[1] == 1, #presses)\n"
                "check('the end still comes', ended == 1, ended)"),
            "");
}

}  // namespace
}  // namespace OrvanClient

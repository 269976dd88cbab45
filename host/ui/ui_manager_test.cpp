// The UI frame built by UIManager.Start and its adaptation to the screen, the anchoring
// operations of AdaptationMgr, and GameAdapter: screen sizes and expected figures as tables.
#include "host/ui/ui_manager.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_node.h"
#include "host/platform/game_config.h"
#include "host/ui/adaptation_mgr.h"
#include "host/ui/game_adapter.h"

namespace OrvanClient {
namespace {

using engine::Vector2;

// The manager and the adaptation are singletons and ResolutionSize is static, so they outlive a
// test; the fixture puts them back both before and after each one.
class UIManagerTest : public engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fresh();
  }
  void TearDown() override {
    // Drops the singletons first, while the engine objects they refer to are still there.
    Fresh();
    engine::Application::SetScreenSize(1334, 750);
    EngineTest::TearDown();
  }
  // Start builds the frame once per instance, so a new run needs a new instance. ResolutionSize is
  // not part of the instance and has to be restored separately.
  static void Fresh() {
    UIManager::DestroyInstance();
    AdaptationMgr::DestroyInstance();
    GameConfig::Reset();
    UIManager::ResolutionSize = {1920, 960};
  }
  static engine::SceneObject* Find(const char* name) { return engine::SceneObject::Find(name); }
  // A canvas object with a scaler, as a layout's own canvas would be.
  static engine::RectNode* CanvasObject(const char* name) {
    // Created with a RectNode as its node type, which the cast at the end relies on.
    auto* obj = engine::SceneObject::Create(name, engine::RectNode::StaticType());
    obj->AddComponent<engine::Canvas>();
    obj->AddComponent<engine::CanvasScaler>();
    return static_cast<engine::RectNode*>(obj->node());
  }
};

// Each row is a screen, a setting and the figures that follow. For 750 x 1334 the width is
// matched: the UI is 1334 wide and 1334 / 750 * 1334 = 2372.7 high, and the scale factor is 562500
// / 1779556, about 0.316.
TEST_F(UIManagerTest, StartFiguresForScreensAndReferenceSizes) {
  struct Case {
    int w, h;
    const char* isUsePhone;  // nullptr: not configured
    Vector2 reference;
    float match;  // what Start leaves in the root scaler (the adaptation's rule)
    Vector2 uiSize;
    float scaleFactor;
  } cases[] = {
      {2400, 1080, nullptr, {1334, 750}, 1, {2400.f / 1080 * 750, 750}, 1},
      {1024, 768, "true", {1334, 750}, 0, {1334, 1000.5f}, (1024.f * 750) / (1334.f * 768)},
      // the reference aspect exactly: the manager's rule says width, the adaptation's height
      {1334, 750, nullptr, {1334, 750}, 1, {1334, 750}, 1},
      {1920, 960, "false", {1920, 960}, 1, {1920, 960}, 1},
      {750, 1334, nullptr, {1334, 750}, 0, {1334, 1334.f / 750 * 1334}, (750.f * 750) / (1334.f * 1334)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Fresh();
    // Screen size and configuration have to be in place before Start, which reads them once.
    engine::Application::SetScreenSize(c.w, c.h);
    // A null entry leaves the setting out, which tests the default: the result is the same 1334 x
    // 750 as with "true".
    if (c.isUsePhone) GameConfig::SetClientConfig("isUsePhone", c.isUsePhone);
    engine::ScopedLogCapture cap;
    auto& ui = UIManager::GetInstance();
    ui.Start();
    EXPECT_EQ(UIManager::ResolutionSize.x, c.reference.x);
    EXPECT_EQ(UIManager::ResolutionSize.y, c.reference.y);
    EXPECT_EQ(ui.matchWidthOrHeight(), c.match);
    auto* scaler = ui.GetRoot()->GetComponent<engine::CanvasScaler>();
    ASSERT_TRUE(scaler);
    EXPECT_EQ(scaler->matchWidthOrHeight, c.match);
    float w = 0, h = 0, f = 0;
    ui.GetFullScreenUISize(w, h);
    ui.GetUIScaleFactor(f);
    EXPECT_NEAR(w, c.uiSize.x, 0.01);
    EXPECT_NEAR(h, c.uiSize.y, 0.01);
    EXPECT_NEAR(f, c.scaleFactor, 1e-5);
    // The factor shrinks for narrow screens and stays at 1 for wide ones.
    EXPECT_LE(f, 1);
    // the adaptation saw the canvas at the screen's aspect
    auto& ad = AdaptationMgr::GetInstance();
    // Holds only if Start sized the canvas before calling the adaptation; otherwise the ratio
    // would not be that of the screen.
    EXPECT_NEAR(ad.canvasWHScale, float(c.w) / c.h, 1e-3);
    EXPECT_EQ(ad.panelWidth, c.reference.x);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "====== canvas_width=")) << "the adaptation logs its figures";
    // The width follows from 2400 / 1080 * 750 = 1666.667; one exact line is enough to pin the
    // format.
    if (c.w == 2400)
      EXPECT_TRUE(cap->Contains(engine::LogLevel::Info,
                                "====== canvas_width=1666.667,canvas_height=750,panelWidth=1334,panelHeight=750"));
    for (const char* name : {"_UICamera", "_UIRoot", "_UIRootCopy", "_EventSystem"}) {
      engine::SceneObject* o = Find(name);
      ASSERT_TRUE(o) << name;
      EXPECT_EQ(o->scene(), engine::SceneManager::persistentScene()) << name << " survives scene loads";
    }
    engine::Application::SetScreenSize(1334, 750);
    // Each Start makes objects under the same four names and Find goes by name, so the engine is
    // reset before the next case.
    engine::EngineLoop::Reset();
  }
}

TEST_F(UIManagerTest, TheFrameItBuilds) {
  engine::ScopedLogCapture cap;
  engine::Application::SetScreenSize(2400, 1080);
  auto& ui = UIManager::GetInstance();
  ui.Start();
  engine::Camera* cam = ui.GetCamera();
  ASSERT_TRUE(cam);
  EXPECT_EQ(cam->sceneObject()->name(), "_UICamera");
  EXPECT_EQ(cam->clearFlags, engine::Camera::ClearFlags::SolidColor);
  // Written as a number instead of kUILayer, so that a change of the constant fails here.
  EXPECT_EQ(cam->cullingMask, 1 << 5);
  EXPECT_TRUE(cam->orthographic);
  EXPECT_FLOAT_EQ(cam->orthographicSize, 3.75f);
  EXPECT_FLOAT_EQ(cam->nearClipPlane, 0.1f);
  EXPECT_FLOAT_EQ(cam->farClipPlane, 1010);
  EXPECT_EQ(cam->depth, 100);
  EXPECT_EQ(cam->node()->position().z, -10000);
  EXPECT_EQ(cam->backgroundColor.a, 1);
  ui.SetUICamBackgroundColor(engine::Color(0, 0, 0, 1));
  // The colour was white, so a red part of 0 shows that the call reached the camera.
  EXPECT_EQ(cam->backgroundColor.r, 0);

  engine::SceneObject* root = ui.GetRoot();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "_UIRoot");
  EXPECT_EQ(root->layer, 5);
  auto* canvas = root->GetComponent<engine::Canvas>();
  ASSERT_TRUE(canvas);
  EXPECT_EQ(canvas->renderMode(), engine::Canvas::RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(canvas->worldCamera.get(), cam);
  EXPECT_EQ(canvas->planeDistance, 1000);
  auto* scaler = root->GetComponent<engine::CanvasScaler>();
  EXPECT_EQ(scaler->uiScaleMode, engine::CanvasScaler::ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->referenceResolution.x, 1334);

  engine::Node* copy = ui.GetCopyUIRootNode();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, ui.GetUIRootNode());
  EXPECT_EQ(copy->parent(), nullptr);
  // The copy stands on its own, without a parent, and was taken before anything was put under the
  // root.
  EXPECT_EQ(copy->childCount(), 0);
  auto* copyCanvas = copy->sceneObject()->GetComponent<engine::Canvas>();
  ASSERT_TRUE(copyCanvas);
  // The camera is not part of the copied tree, so the copied canvas must still point to the
  // original one.
  EXPECT_EQ(copyCanvas->worldCamera.get(), cam);
  EXPECT_TRUE(copy->sceneObject()->GetComponent<engine::CanvasScaler>());
  EXPECT_TRUE(Find("_EventSystem"));
}

TEST_F(UIManagerTest, ScreenChangesReachOnlyRegisteredScalers) {
  engine::RectNode* panel = CanvasObject("Panel");
  auto* panelScaler = panel->sceneObject()->GetComponent<engine::CanvasScaler>();
  // The manager writes only 0 or 1, so 0.5 reveals whether the scaler has been touched.
  panelScaler->matchWidthOrHeight = 0.5f;
  auto& ui = UIManager::GetInstance();
  engine::Application::SetScreenSize(750, 1334);
  ui.Update();
  EXPECT_EQ(panelScaler->matchWidthOrHeight, 0.5f) << "nothing before Start";

  engine::Application::SetScreenSize(2400, 1080);
  ui.Start();
  auto* rootScaler = ui.GetRoot()->GetComponent<engine::CanvasScaler>();
  // Registered twice, then an object without a scaler and a null node: one entry remains.
  ui.AddUIRoot(panel);
  ui.AddUIRoot(panel);
  ui.AddUIRoot(engine::SceneObject::Create("NoScaler")->node());
  ui.AddUIRoot(nullptr);
  ASSERT_EQ(ui.registeredScalers().size(), 1u);
  EXPECT_EQ(panelScaler->matchWidthOrHeight, 0.5f) << "registering changes nothing yet";
  // Start remembered 2400 x 1080, so Update sees no change and returns early.
  ui.Update();
  EXPECT_EQ(panelScaler->matchWidthOrHeight, 0.5f) << "the same screen size";

  engine::Application::SetScreenSize(1080, 2400);  // to portrait
  // 1080 / 2400 is 0.45, below the reference aspect of 1.78, so registered scalers go to 0.
  ui.Update();
  EXPECT_EQ(panelScaler->matchWidthOrHeight, 0);
  EXPECT_EQ(ui.matchWidthOrHeight(), 0);
  EXPECT_EQ(rootScaler->matchWidthOrHeight, 1) << "the root's own scaler is not registered";
  ui.AddUIRoot(ui.GetUIRootNode());
  engine::Application::SetScreenSize(2400, 1080);
  // Back to 2.22, above 1.78, which gives 1 again.
  ui.Update();
  EXPECT_EQ(panelScaler->matchWidthOrHeight, 1);
  EXPECT_EQ(rootScaler->matchWidthOrHeight, 1);
}

TEST_F(UIManagerTest, AddToRootKeepsTheLocalPlacementAndSortsCanvasesOnTheirOwn) {
  auto& ui = UIManager::GetInstance();
  ui.Start();
  engine::RectNode* panel = CanvasObject("Panel");
  // Set before parenting, so that a placement recalculated for the new parent would show.
  panel->SetAnchoredPosition({10, 20});
  ui.AddToUIRoot(panel);
  EXPECT_EQ(panel->parent(), ui.GetUIRootNode());
  EXPECT_EQ(panel->anchoredPosition().x, 10);
  auto* canvas = panel->sceneObject()->GetComponent<engine::Canvas>();
  EXPECT_TRUE(canvas->overrideSorting);
  EXPECT_EQ(canvas->worldCamera.get(), ui.GetCamera());
  // An object without a canvas is only given its parent; no canvas is added to it.
  auto* plain = engine::SceneObject::Create("Plain", engine::RectNode::StaticType());
  ui.AddToRoot(plain->node(), panel);
  EXPECT_EQ(plain->node()->parent(), panel);

  std::shared_ptr<UIPrefabDesc> desc;
  // No descriptor has this name, so both the node and the descriptor come back empty.
  EXPECT_EQ(ui.CreateLayout("nothing_desc", desc), nullptr);
  EXPECT_FALSE(desc);
}

TEST_F(UIManagerTest, AnchoringOperations) {
  auto& ad = AdaptationMgr::GetInstance();
  // Set by hand because Start does not run here; operations without a parent measure against these
  // figures.
  ad.canvas_width = 1334;
  ad.canvas_height = 750;
  engine::RectNode* parent = static_cast<engine::RectNode*>(
      engine::SceneObject::Create("Parent", engine::RectNode::StaticType())->node());
  parent->SetSizeDelta({1334, 750});
  engine::RectNode* n = static_cast<engine::RectNode*>(
      engine::SceneObject::Create("Node", engine::RectNode::StaticType())->node());
  n->SetParent(parent, false);
  n->SetSizeDelta({200, 100});
  // pivot (0.5, 0.5): offsetX = 100, offsetY = -50
  struct {
    int type;
    Vector2 pos;
  } cases[] = {{1, {100, -50}},  {2, {100, -375}},  {3, {100, -700}},  {4, {667, -50}},  {5, {667, -375}},
               {6, {667, -700}}, {7, {1234, -50}},  {8, {1234, -375}}, {9, {1234, -700}}};
  // Types 1 to 3 are left, 4 to 6 centre and 7 to 9 right, each running top, middle, bottom.
  // Positions count from the upper left corner with y negative downwards: type 9 gives 1334 - 100
  // = 1234 and -(750 - 50) = -700.
  for (auto& c : cases) {
    // Neither coordinate is a valid result, so a type that does nothing is noticed.
    n->SetAnchoredPosition({-1, -1});
    ad.setAdaptationByType(c.type, n, parent, 0, 0, 0, 0, true);
    EXPECT_EQ(n->anchoredPosition().x, c.pos.x) << c.type;
    EXPECT_EQ(n->anchoredPosition().y, c.pos.y) << c.type;
  }
  // Types outside the table leave the node where it was.
  for (int type : {0, 11}) {
    n->SetAnchoredPosition({-1, -1});
    ad.setAdaptationByType(type, n, parent, 0, 0, 0, 0, false);
    EXPECT_EQ(n->anchoredPosition().x, -1) << type;
  }
  // explicit size, offsets, no parent (the canvas) and another pivot
  n->SetPivot({0, 1});
  // The width 300 replaces the node's own, while the height 0 means its own 100. With pivot (0, 1)
  // no half sizes enter: x = 1334 - 300 + 5 = 1039 and y = -(750 - 100) + 7 = -643.
  ad.setLowerRight(n, nullptr, 5, 7, 300, 0);
  EXPECT_EQ(n->anchoredPosition().x, 5 + 1334 - 300);
  EXPECT_EQ(n->anchoredPosition().y, 7 + 100 - 750);

  // The node takes the parent's size and sits at its corner; the nines passed in do not shift it.
  ad.setAllScreenSize(n, parent, 9, 9, 9, 9);
  EXPECT_EQ(n->sizeDelta().x, 1334);
  EXPECT_EQ(n->sizeDelta().y, 750);
  EXPECT_EQ(n->anchoredPosition().x, 0);
  EXPECT_EQ(n->anchorMin().y, 1);
  EXPECT_EQ(n->pivot().x, 0);

  // a 2400 x 1080 canvas over a 1334 x 750 design: the wider ratio covers it
  ad.canvas_width = 1666;
  ad.canvas_height = 750;
  // The ratios are 1666 / 1334 = 1.249 and 750 / 750 = 1. The larger one is used for both sides,
  // giving 1666 x 936.66, so the picture keeps its shape and overflows in height. 833 is half the
  // canvas width.
  ad.bgAspectScreen(n, true);
  EXPECT_NEAR(n->sizeDelta().x, 1666, 1e-3);
  EXPECT_NEAR(n->sizeDelta().y, 1666.f / 1334 * 750, 1e-3);
  EXPECT_NEAR(n->localPosition().x, 833, 1e-3);
}

TEST_F(UIManagerTest, GameAdapterMatchesItsOwnScalerEachFrameTheScreenChanges) {
  engine::Application::SetScreenSize(2400, 1080);
  engine::RectNode* c = CanvasObject("Adapted");
  auto* scaler = c->sceneObject()->GetComponent<engine::CanvasScaler>();
  // A value the adapter does not produce, so its first frame is seen to apply the match.
  scaler->matchWidthOrHeight = 0.5f;
  auto* adapter = c->sceneObject()->AddComponent<GameAdapter>();
  // The adapter's own reference, an aspect of 1.78: the 2.22 of 2400 x 1080 gives 1, and the 1.33
  // of 1024 x 768 gives 0.
  adapter->_pixelW = 1334;
  adapter->_pixelH = 750;
  auto* bare = engine::SceneObject::Create("Bare");
  bare->AddComponent<GameAdapter>();  // no scaler: does nothing
  Frames(1);
  EXPECT_EQ(scaler->matchWidthOrHeight, 1);
  engine::Application::SetScreenSize(1024, 768);
  Frames(1);
  EXPECT_EQ(scaler->matchWidthOrHeight, 0);
  // Overwritten from outside while the screen stays the same; the adapter leaves it alone until
  // the size changes again.
  scaler->matchWidthOrHeight = 0.5f;
  Frames(1);
  EXPECT_EQ(scaler->matchWidthOrHeight, 0.5f) << "only a change of the screen applies it again";
}

}  // namespace
}  // namespace OrvanClient

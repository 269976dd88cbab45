// The boot views on the repository's boot content (data/boot-content, read in simulation mode, so
// its atlases are not packed and the images keep what the layouts give them): the loading view's
// bar, percentage, review-mode rules and picture cache, the message box and the start view, and
// InitModule from scripts.
#include "host/app/init_module.h"

#include <cmath>
#include <ctime>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/assets/bundle_package.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/lua/lua.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"
#include "host/assets/depot_manager.h"
#include "host/assets/testing/depot_test_support.h"
#include "engine/ui/button.h"
#include "host/platform/game_config.h"
#include "host/ui/ui_manager.h"

namespace OrvanClient {
namespace {

// Runs each test against fresh singletons and the real boot layouts. The helpers look objects up
// by their path in the layout, not through the descriptor's names, so they check the view's
// lookups independently.
class InitViewsTest : public engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    auto* pkg = scope.Install(std::make_unique<engine::BundlePackage>());
    pkg->SetSimulationMode(true);
    pkg->SetSourceRoot(std::string(ORVAN_SOURCE_DIR) + "/data/boot-content");
    // the boot content's own configuration: its preload list names the layouts and pictures
    engine::Paths::SetDataDir(std::string(ORVAN_SOURCE_DIR) + "/data/boot-content/data");
    // Has to follow SetDataDir, so that the configuration comes from the boot content.
    GameConfig::Init();
    // Drops whatever an earlier test left behind; the new UI manager must be started before a view
    // can be placed under its root.
    UIManager::DestroyInstance();
    InitModule::DestroyInstance();
    UIManager::GetInstance().Start();
  }
  void TearDown() override {
    // The views go first, while the UI manager and the engine they refer to still stand.
    InitModule::DestroyInstance();
    UIManager::DestroyInstance();
    EngineTest::TearDown();
  }
  InitLoadingView& view() { return InitModule::GetInstance().GInitLoadingView(); }
  // Null while the view is closed or when the path does not exist.
  engine::Node* Obj(const std::string& path) { return view().root() ? view().root()->Find(path) : nullptr; }
  engine::RectNode* Slider() { return static_cast<engine::RectNode*>(Obj("loading_panel/slider")); }
  std::string TextOf(const std::string& path) {
    engine::Node* n = Obj(path);
    auto* t = n ? n->sceneObject()->GetComponent<engine::Text>() : nullptr;
    // The marker keeps a missing label apart from one whose text is empty.
    return t ? t->text() : "<no text>";
  }
  bool Shown(const std::string& path) {
    engine::Node* n = Obj(path);
    // Reads the object's own flag and ignores its parents, so the bar can count as shown inside a
    // hidden panel.
    return n && n->sceneObject()->activeSelf();
  }
  bool BarShown() {
    return Shown("loading_panel/slider") && Shown("loading_panel/sliderBg") && Shown("loading_panel/progressLabel");
  }
  // Not the negation of BarShown: if only some of the three objects are visible, both return
  // false. Missing objects count as hidden, so tests pair this with checks that find the objects.
  bool BarHidden() {
    return !Shown("loading_panel/slider") && !Shown("loading_panel/sliderBg") && !Shown("loading_panel/progressLabel");
  }

  // As a member it is built before SetUp installs the package and destroyed after TearDown has
  // finished.
  DepotTestScope scope;
};

TEST_F(InitViewsTest, OpeningShowsTheLayoutWithItsPictureAndAnEmptyBarThatGrowsFromTheLeft) {
  view().OpenView();
  ASSERT_TRUE(view().IsOpen());
  ASSERT_TRUE(view().root());
  EXPECT_EQ(view().root()->parent(), UIManager::GetInstance().GetUIRootNode());
  auto* bg = Obj("bg")->sceneObject()->GetComponent<engine::Image>();
  EXPECT_EQ(bg->type(), engine::Image::Type::Filled);
  EXPECT_EQ(bg->fillMethod(), engine::Image::FillMethod::Horizontal);
  EXPECT_EQ(bg->fillOrigin(), 0);
  EXPECT_EQ(bg->fillAmount(), 1);
  ASSERT_TRUE(bg->sprite());
  auto tex = view().BackgroundTexture();
  ASSERT_TRUE(tex);
  EXPECT_EQ(bg->sprite()->texture, tex);
  EXPECT_EQ(tex->width, 1334);
  // The sprite covers the whole picture, so its width equals the texture's.
  EXPECT_EQ(bg->sprite()->rect.width, 1334);
  EXPECT_EQ(bg->sprite()->pivot.x, 0);
  ASSERT_TRUE(bg->material());
  EXPECT_EQ(bg->material()->name(), "mat_ui_default");
  EXPECT_FALSE(Shown("bgGray"));
  // Opening alone does not reveal the bar; it appears with the first status text.
  EXPECT_TRUE(BarHidden());
  EXPECT_EQ(TextOf("loading_panel/progressLabel"), "");
  for (const char* path : {"loading_panel/slider", "loading_panel/sliderBg"})
    EXPECT_EQ(Obj(path)->sceneObject()->GetComponent<engine::Image>()->type(), engine::Image::Type::Sliced) << path;
  // the bar keeps its laid-out left edge: pivot at its left, moved left by half its width
  engine::RectNode* bar = Slider();
  EXPECT_EQ(bar->pivot().x, 0);
  // Half of a 900 wide bar, to the left of a laid-out x of 0.
  EXPECT_EQ(bar->anchoredPosition().x, -450);
  engine::Node* layout = view().root();
  view().OpenView();
  EXPECT_EQ(view().root(), layout) << "opening twice changes nothing";
}

TEST_F(InitViewsTest, PercentagesRoundHalvesToEvenAndShowNotANumberOrMoreThanOneAsFull) {
  view().SetLoadingPercent(0.5f);
  EXPECT_EQ(view().ShownPercent(), 0) << "nothing while closed";
  view().OpenView();
  // Needed before the bar checks, because setting the text is what makes the bar visible.
  view().SetLoadingText("正在读取游戏配置");
  EXPECT_TRUE(BarShown());
  EXPECT_EQ(TextOf("loading_panel/tipsLabel"), "正在读取游戏配置");
  // 0.125 is exactly 12.5 percent and goes down to the even 12, while 0.135 goes up to 14. Text
  // and width are rounded separately: 0.9951 reads "100%" but fills 895.59 of 900. Negative values
  // pass through to both.
  struct {
    float val;
    const char* shown;
    float width;  // of a 900 track
  } cases[] = {
      {1.7f, "100%", 900},   {0.0f / 0.0f, "100%", 900}, {0.125f, "12%", 112.5f}, {0.135f, "14%", 121.5f},
      {0.5f, "50%", 450},    {0, "0%", 0},               {1, "100%", 900},         {-0.2f, "-20%", -180},
      {0.9951f, "100%", 895.59f}, {-0.004f, "0%", -3.6f},  {-1e7f, "-1000000000%", -9e9f},
  };
  for (auto& c : cases) {
    view().SetLoadingPercent(c.val);
    EXPECT_EQ(TextOf("loading_panel/progressLabel"), c.shown) << c.val;
    EXPECT_NEAR(Slider()->sizeDelta().x, c.width, 1e-3) << c.val;
    EXPECT_EQ(Slider()->sizeDelta().y, 16) << "the bar keeps its height";
  }
  EXPECT_EQ(TextOf("loading_panel/tipsLabel"), "正在读取游戏配置") << "no dots outside review mode";
  // far below 0 (not raised): a text, not an integer overflow
  for (float val : {-1e30f, -INFINITY}) {
    // Only the start is compared: a float near -1e30 does not print as a round number, and
    // infinity prints as a word.
    view().SetLoadingPercent(val);
    EXPECT_EQ(TextOf("loading_panel/progressLabel").substr(0, 2), val == -INFINITY ? "-i" : "-1") << val;
  }
}

TEST_F(InitViewsTest, ReviewModeHidesTheBarAndCyclesDotsOnlyWhenTheServerSaysSo) {
  // The bar is hidden for client "1" with any server value but "0", including none. Dots need "1"
  // on both sides, so "1" with "2" hides the bar and leaves the text alone.
  struct {
    const char* hideSlider;  // client "ShenheHideSlider"; nullptr: not configured
    const char* shenhe;      // server "shenhe"; nullptr: not sent
    bool barShown, dots;
  } cases[] = {
      {"1", nullptr, false, false}, {"1", "1", false, true}, {"1", "0", true, false},
      {nullptr, "1", true, false},  {"0", "1", true, false}, {"1", "2", false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.hideSlider ? c.hideSlider : "-") + "/" + (c.shenhe ? c.shenhe : "-"));
    // An empty string stands for "not configured", since the view reads this key with "" as its
    // default.
    GameConfig::SetClientConfig("ShenheHideSlider", c.hideSlider ? c.hideSlider : "");
    // Keeps the previous case's server value from leaking into one where nothing is sent.
    GameConfig::ClearServerConfig();
    if (c.shenhe) GameConfig::SetServerConfig("shenhe", c.shenhe);
    // Each case opens a new layout, so the bar starts hidden and the tip starts without dots.
    view().OpenView();
    view().SetLoadingText("正在加载游戏资源");
    EXPECT_EQ(BarShown(), c.barShown);
    EXPECT_EQ(BarHidden(), !c.barShown);
    // The clock is read on both sides of the call. The exact number of dots is checked only if
    // both reads agree, because a second may pass in between.
    const std::time_t before = std::time(nullptr);
    view().SetLoadingPercent(0.3f);
    const std::time_t after = std::time(nullptr);
    const std::string tips = TextOf("loading_panel/tipsLabel");
    if (c.dots) {
      const std::string base = "正在加载游戏资源";
      // Searching backwards from position 0 can match only there, which makes this a "starts with"
      // check.
      ASSERT_EQ(tips.rfind(base, 0), 0u) << tips;
      const std::string dots = tips.substr(base.size());
      EXPECT_TRUE(dots == "." || dots == ".." || dots == "...") << tips;
      // one more dot each second: the Unix time's seconds modulo 3, plus 1
      if (before == after) EXPECT_EQ(dots.size(), size_t(before % 3 + 1)) << tips;
    } else {
      EXPECT_EQ(tips, "正在加载游戏资源");
    }
    view().CloseView();
  }
}

TEST_F(InitViewsTest, TextSetWhileClosedIsTheBaseOfTheDotsAfterOpening) {
  GameConfig::SetClientConfig("ShenheHideSlider", "1");
  GameConfig::SetServerConfig("shenhe", "1");
  // The view is closed here, so the text is remembered but no label exists to show it.
  view().SetLoadingText("正在读取游戏配置");
  EXPECT_EQ(view().LoadingText(), "正在读取游戏配置");
  view().OpenView();
  EXPECT_EQ(TextOf("loading_panel/tipsLabel"), "") << "not shown by opening";
  // The percentage call writes the tip itself in review mode, so the remembered text appears
  // without another SetLoadingText.
  view().SetLoadingPercent(1);
  // The expected prefix includes one dot, which holds for one, two or three.
  EXPECT_EQ(TextOf("loading_panel/tipsLabel").rfind("正在读取游戏配置.", 0), 0u);
}

TEST_F(InitViewsTest, ClosingDestroysTheLayoutRunsTheClosingHooksAndKeepsThePicture) {
  view().OpenView();
  auto tex = view().BackgroundTexture();
  ASSERT_TRUE(tex);
  int killed = 0;
  view().mTween = [&] { ++killed; };
  // This reference does not keep the node alive; it turns false once the node is destroyed.
  engine::Ref<engine::Node> first = view().root();
  view().CloseView();
  EXPECT_FALSE(view().IsOpen());
  EXPECT_EQ(view().root(), nullptr);
  EXPECT_EQ(killed, 1);
  // Destruction takes effect with the frame, so the reference is checked only after one has run.
  Frames(1);
  EXPECT_FALSE(first) << "the layout's object is destroyed";
  view().CloseView();
  EXPECT_EQ(killed, 1) << "closing twice changes nothing";
  // Must do nothing: the bar it would resize is gone.
  view().SetLoadingPercent(0.5f);

  view().SetLoadingPicIndex(2);  // only for a picture not loaded yet
  view().OpenView();
  ASSERT_TRUE(view().root());
  // The index set above has no effect, because the cached picture is found first.
  EXPECT_EQ(view().BackgroundTexture(), tex) << "the picture is reused";
  EXPECT_EQ(Obj("bg")->sceneObject()->GetComponent<engine::Image>()->sprite()->texture, tex);
}

TEST_F(InitViewsTest, LoadingModeShowsOrHidesThePanelAndAlwaysHidesTheWaitingPanel) {
  view().SetLoadingMode(LoadingMode::ShenHe);  // closed: nothing to do
  view().OpenView();
  // Made visible on purpose, so that the hiding below is a change the test can see.
  Obj("waiting_panel")->sceneObject()->SetActive(true);
  view().SetLoadingMode(LoadingMode::ShenHe);
  EXPECT_FALSE(Shown("loading_panel"));
  EXPECT_FALSE(Shown("waiting_panel"));
  view().SetLoadingMode(LoadingMode::Normal);
  EXPECT_TRUE(Shown("loading_panel"));
  EXPECT_FALSE(Shown("waiting_panel"));
}

TEST_F(InitViewsTest, MessageBoxesAreIndependentAndCallTheirListenerOnClick) {
  auto& first = InitModule::GetInstance().ShowMsgBox();
  auto& second = InitModule::GetInstance().ShowMsgBox();
  ASSERT_TRUE(first.IsOpen() && first.root());
  ASSERT_NE(first.root(), second.root());
  first.SetTitle("网络错误");
  first.SetContent("连接服务器失败，请检查网络");
  // Reads from the box's own root, which shows that a text set on one box does not reach the
  // other. The path has to exist, as nothing here checks for null.
  auto text = [](InitMsgBoxView& b, const char* path) {
    return b.root()->Find(path)->sceneObject()->GetComponent<engine::Text>()->text();
  };
  EXPECT_EQ(text(first, "panel/titleLabel"), "网络错误");
  EXPECT_EQ(text(first, "panel/tipLabel"), "连接服务器失败，请检查网络");
  EXPECT_EQ(text(second, "panel/titleLabel"), "提示") << "as laid out";
  float gotX = -1;
  first.SetOkCallBack([&](float x, float) { gotX = x; });
  // The listener is taken from the button and called directly, so no pointer event has to be
  // simulated.
  auto* listener = first.root()->Find("panel/btnConfirm")->sceneObject()->GetComponent<ClickEventTriggerListener>();
  ASSERT_TRUE(listener);
  listener->onClick(12, 34);
  EXPECT_EQ(gotX, 12);
  // opening an open box keeps its one layout (a second would stay on screen after closing)
  engine::Node* laidOut = first.root();
  first.OpenView();
  EXPECT_EQ(first.root(), laidOut);
  // One child for each of the two boxes; the loading view was never opened in this test.
  EXPECT_EQ(UIManager::GetInstance().GetUIRootNode()->childCount(), 2);
  first.CloseView();
  EXPECT_FALSE(first.IsOpen());
  first.SetTitle("ignored");  // closed: nothing
  EXPECT_TRUE(second.IsOpen());
  engine::EngineLoop::RunFrame();  // the destroyed layout goes at the end of the frame
  // Only the second box's layout is left.
  EXPECT_EQ(UIManager::GetInstance().GetUIRootNode()->childCount(), 1);
}

TEST_F(InitViewsTest, TheStartViewCallsBackWithTheAddressOfItsField) {
  // A local view rather than the module's, so the test controls its lifetime.
  InitView start;
  std::string got = "<none>";
  start.OpenView([&](const std::string& address) { got = address; });
  ASSERT_TRUE(start.IsOpen() && start.root());
  auto* button = start.root()->Find("panel/start_btn")->sceneObject()->GetComponent<engine::Button>();
  ASSERT_TRUE(button);
  // Runs the click listeners directly. They run before Invoke returns, so the result can be read
  // on the next line.
  button->onClick.Invoke();
  // the text of the first input field below "server_ip" (when the UI toolkit has input fields)
  EXPECT_EQ(got, engine::TypeRegistry::Find("Engine.UI.InputField") ? "127.0.0.1:8080" : "");
  engine::Node* laidOut = start.root();
  start.OpenView(nullptr);  // open already: the layout and the callback stay
  EXPECT_EQ(start.root(), laidOut);
  got = "<none>";
  button->onClick.Invoke();
  EXPECT_NE(got, "<none>");
  // Closed before the local view goes out of scope, because the button's listener points at it.
  start.CloseView();
  EXPECT_FALSE(start.IsOpen());
  EXPECT_EQ(start.root(), nullptr);
}

// Makes the protected layout functions callable. It sets no mLayoutDescName, so the lookup error
// logs an empty layout name and the test matches only the end of that message.
struct ProbeView : InitLayoutView {
  using InitLayoutView::CreateLayout;
  using InitLayoutView::GetUIObj;
};

TEST_F(InitViewsTest, MissingLayoutsAndUnknownNamesAreErrors) {
  engine::ScopedLogCapture cap;
  ProbeView missing;
  EXPECT_FALSE(missing.CreateLayout("nothere_desc"));
  // With no root the lookup returns null before it consults a descriptor.
  EXPECT_EQ(missing.GetUIObj("bg"), nullptr);
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "InitModule: the layout nothere_desc cannot be made"));

  ProbeView box;
  ASSERT_TRUE(box.CreateLayout("smallalertPanel_desc"));
  EXPECT_NE(box.GetUIObj("titleLabel"), nullptr);
  EXPECT_EQ(box.GetUIObj("nosuch"), nullptr);
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "names no object nosuch"));
}

TEST_F(InitViewsTest, ScriptsOpenBoxesAndDriveTheLoadingView) {
  engine::lua::LuaServer server;
  std::string errors;
  // The sink refers to a local string, so it has to be removed before the test ends.
  engine::lua::SetErrorSink([&](const std::string& e) { errors += e; });
  server.Init(nullptr, nullptr, true);
  // Uses the calls a script would make: 0.42 must come out as "42%", and a box must report itself
  // open, then closed, through its property. The click function is only registered here, not run.
  ASSERT_TRUE(server.DoString(R"(
    local m = OrvanClient.InitModule.GetInstance()
    m:OpenView()
    m:SetLoadingText("正在进入游戏")
    m:SetLoadingPercent(0.42)
    local box = m:ShowMsgBox()
    assert(box.IsOpen)
    box:SetTitle("公告")
    box:SetOkCallBack(function(x, y) clicked = x + y end)
    box:CloseView()
    assert(not box.IsOpen)
  )", "=test")) << errors;
  EXPECT_EQ(TextOf("loading_panel/progressLabel"), "42%");
  EXPECT_EQ(TextOf("loading_panel/tipsLabel"), "正在进入游戏");
  ASSERT_TRUE(server.DoString("OrvanClient.InitModule.GetInstance():CloseLoadingView()", "=test")) << errors;
  // Checked from C++, which shows that the script acted on the same module instance.
  EXPECT_FALSE(view().IsOpen());
  engine::lua::SetErrorSink(nullptr);
}

}  // namespace
}  // namespace OrvanClient

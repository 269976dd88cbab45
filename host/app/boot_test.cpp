// The boot: entry component, delegate, state machine and the five states, with doubles for the
// parts that are not in this build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_package.h"
#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/time.h"
#include "host/app/app_delegate.h"
#include "host/app/boot_states.h"
#include "host/app/entry_scene.h"
#include "host/app/init_module.h"
#include "host/core/game_state.h"
#include "host/net/net_manager.h"
#include "host/platform/game_config.h"
#include "host/platform/sdk_helper.h"
#include "host/script/script_manager.h"

namespace OrvanClient {
namespace {

// Each call is flattened to one line, the name and then its arguments, so that tests can compare
// plain text: a table holding k = v adds " k=v", an empty table adds nothing. The call is recorded
// before `loaded` decides the answer, so refused calls show up in `calls` too.
struct FakeScripts : ScriptManager {
  bool loaded = false;
  std::vector<std::string> calls;
  int updates = 0;
  bool IsLoadFinish() const override { return loaded; }
  bool CallFunction(const std::string& name, const std::vector<ScriptArg>& args) override {
    std::string c = name;
    for (auto& a : args) {
      if (auto* s = std::get_if<std::string>(&a)) c += " " + *s;
      if (auto* b = std::get_if<bool>(&a)) c += *b ? " true" : " false";
      if (auto* t = std::get_if<ScriptTable>(&a))
        for (auto& [k, v] : *t) c += " " + k + "=" + v;
      if (std::holds_alternative<std::monostate>(a)) c += " nil";
    }
    calls.push_back(c);
    return loaded;
  }
  void OnUpdate() override { ++updates; }
};

// Lets a test steer the preload download. The size query is already complete when it is returned,
// so with size 0 the boot goes on without waiting. A started download stays open in `op` until the
// test calls Report and Complete on it.
struct FakePackage : engine::BundlePackage {
  int64_t size = 0;
  std::shared_ptr<engine::DownloadOperation> op;
  std::shared_ptr<engine::DownloadSizeQuery> QueryDownloadSize(const std::vector<std::string>&) override {
    auto q = std::make_shared<engine::DownloadSizeQuery>();
    q->totalBytes = size;
    q->Complete();
    return q;
  }
  std::shared_ptr<engine::DownloadOperation> Download(const std::vector<std::string>&) override {
    op = std::make_shared<engine::DownloadOperation>();
    return op;
  }
};

// Drives the boot by hand, frame by frame. A test writes its configuration first, then builds the
// entry scene, then runs frames. The delegate starts on frame 26, and the frame counts in the
// tests are measured from there.
class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineLoop::Reset();
    // At 0.02 s a frame, frame n runs at (n - 1) * 0.02 s, so the 0.5 s mark falls on frame 26.
    engine::Time::SetFixedStep(0.02);
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("orvan_boot_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    engine::Paths::SetDataDir(dir.string());
    engine::Paths::SetSaveDir((dir / "save").string());
    // The singletons outlive a test. A state left registered by an earlier one would make
    // RegisterState refuse its successor.
    GameStateMachine::DestroyInstance();
    AppDelegate::DestroyInstance();
    SdkHelper::DestroyInstance();
    InitModule::DestroyInstance();
    auto s = std::make_unique<FakeScripts>();
    // The manager takes ownership below; the raw pointer stays good until TearDown destroys the
    // manager.
    scripts = s.get();
    ScriptManager::Install(std::move(s));
    auto p = std::make_unique<FakePackage>();
    pkg = p.get();
    engine::BundlePackage::Install(std::move(p));
    BootServer::SendReport = [this](int pos) { reports.push_back(pos); };
    // Answers inside the call instead of later, so a post and its immediate retries all fall into
    // one frame. The count goes up before the comparison: with failFirst = 2, posts 1 and 2 fail
    // and post 3 succeeds.
    BootServer::SendServerInfo = [this](auto ok, auto fail) {
      ++posts;
      if (posts <= failFirst)
        fail("refused");
      else
        ok(BootServer::Bytes{'o', 'k'});
      return true;
    };
    BootServer::ProcessServerInfo = [](const BootServer::Bytes&, std::string&) { return BootServer::Answer::Accepted; };
  }
  void TearDown() override {
    engine::EngineLoop::Reset();
    GameConfig::Reset();
    ScriptManager::DestroyInstance();
    NetManager::DestroyInstance();
    engine::BundlePackage::Install(nullptr);
    std::filesystem::remove_all(dir);
  }
  void Config(const std::string& json) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // boot reads it.
    std::ofstream(dir / "config.game") << json;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine::EngineLoop::RunFrame();
  }
  GameStateID Current() { return GameStateMachine::GetInstance().CurrentStateID(); }
  bool HasState() { return GameStateMachine::GetInstance().HasCurrentState(); }

  std::filesystem::path dir;
  FakeScripts* scripts = nullptr;
  FakePackage* pkg = nullptr;
  std::vector<int> reports;
  int posts = 0, failFirst = 0;
};

TEST_F(BootTest, DevModeBootRunsEveryStateInOrder) {
  Config(R"({"GameMode":"dev","PreloadAssets":[]})");
  std::ofstream(dir / "versions") << 0;
  engine::ScopedLogCapture cap;
  BuildEntryScene();
  Frames(25);  // t = 0 .. 0.48: nothing but the first report
  EXPECT_FALSE(HasState());
  EXPECT_EQ(reports, std::vector<int>{1});
  Frames(1);  // t = 0.5
  EXPECT_TRUE(cap->Contains("======================> AppDelegate Start : "));
  EXPECT_EQ(Current(), GameStateID::FirstEnter);
  EXPECT_EQ(posts, 0);  // no server-information request in dev mode
  EXPECT_EQ(engine::Time::targetFrameRate(), 60);
  EXPECT_EQ(engine::Application::sleepTimeout(), engine::Application::kNeverSleep);
  // next frame: versions read (report 2, "version" generated), Init entered, and with nothing to
  // download the preload routine ends in its first resumption, entering Loading
  Frames(1);
  // The digits read as 1970-01-01 00:00, time zero, which matches the 0 written to the versions
  // file above.
  EXPECT_EQ(GameConfig::GetServerConfig("version", ""), "197001010000");
  EXPECT_EQ(Current(), GameStateID::Loading);
  EXPECT_FALSE(OrvanClient::GetInstsance()->PreLoadView->activeSelf());
  EXPECT_FALSE(OrvanClient::GetInstsance()->PreLoadViewScroll->sceneObject()->activeSelf());
  EXPECT_EQ(OrvanClient::GetInstsance()->bgView->sprite(), nullptr);  // pictures freed
  EXPECT_EQ(reports, (std::vector<int>{1, 2, 3}));
  Frames(3);  // stage 0, then 1 twice
  auto& view = InitModule::GetInstance().GInitLoadingView();
  EXPECT_EQ(view.LoadingText(), "正在读取游戏配置");
  // Each frame spent waiting in stage 1 counts one step out of LoadingState's 150, so two frames
  // show 2 / 150, about 1.3 %.
  EXPECT_NEAR(view.ShownPercent(), 2.0f / 150, 1e-6);
  scripts->loaded = true;
  Frames(1);  // stage 1 done: Init before report 4, bar full
  EXPECT_EQ(scripts->calls.back(), "Init");
  EXPECT_EQ(reports.back(), 4);
  EXPECT_FLOAT_EQ(view.ShownPercent(), 1);
  Frames(1);  // stage 2
  EXPECT_EQ(view.LoadingText(), "正在加载游戏资源");
  EXPECT_FLOAT_EQ(view.ShownPercent(), 1);  // 0 / 0 shows full
  Frames(1);  // stage 3 -> 4
  EXPECT_EQ(reports.back(), 5);
  // Stage 4 is set but acted on only by the next update, so Playing takes one more frame.
  EXPECT_EQ(Current(), GameStateID::Loading);
  Frames(1);
  EXPECT_EQ(Current(), GameStateID::Playing);
  EXPECT_EQ(scripts->calls.back(), "Start");
  EXPECT_TRUE(NetManager::GetInstance().IsStarted());
}

TEST_F(BootTest, ProductionBootRetriesFourTimesThenPausesThreeSeconds) {
  // No GameMode here, so the boot asks the server before FirstEnter, unlike the dev boots.
  Config(R"({"PreloadAssets":[]})");
  // Far more than the eight posts this test makes, so none of them succeeds.
  failFirst = 1000;
  engine::ScopedLogCapture cap;
  BuildEntryScene();
  Frames(26);  // delegate started: GetServerInfo entered
  EXPECT_EQ(Current(), GameStateID::GetServerInfo);
  Frames(1);  // first update sends: 1 + 3 immediate retries
  EXPECT_EQ(posts, 4);
  // Only giving up is logged: four posts failed, yet the message appears once, and `times` is back
  // at 0 for the next round.
  EXPECT_EQ(cap->Count("========> Get Server Info Fail : refused"), 1u);
  auto* st = static_cast<GetServerInfoState*>(GameStateMachine::GetInstance().CurrentState());
  EXPECT_EQ(st->times, 0);
  EXPECT_TRUE(st->mIsNextRequest);
  Frames(149);  // 2.98 s later: still paused
  EXPECT_EQ(posts, 4);
  EXPECT_EQ(cap->Count("=================> Restart to request!!!"), 0u);
  Frames(1);  // 3 s: re-entered
  EXPECT_EQ(cap->Count("=================> Restart to request!!!"), 1u);
  EXPECT_EQ(cap->Count("OrvanClient GetServerInfoState Enter!"), 2u);
  Frames(1);
  // The second round goes out in the update after the re-entry, again 1 + 3 posts, which makes 8.
  EXPECT_EQ(posts, 8);
  EXPECT_NE(Current(), GameStateID::FirstEnter);
}

TEST_F(BootTest, ServerInfoSuccessAfterTwoFailuresKeepsTheCount) {
  Config(R"({"PreloadAssets":[]})");
  failFirst = 2;
  BuildEntryScene();
  Frames(27);
  EXPECT_EQ(posts, 3);
  auto* st = static_cast<GetServerInfoState*>(GameStateMachine::GetInstance().GetState(GameStateID::GetServerInfo));
  // The answer only sets the flag; the change to FirstEnter waits for the next update, hence the
  // extra frame below. A success leaves `times` at the two failures instead of clearing it.
  EXPECT_TRUE(st->mIsFinish);
  EXPECT_EQ(st->times, 2);
  Frames(1);
  EXPECT_EQ(Current(), GameStateID::FirstEnter);
}

TEST_F(BootTest, RejectedAnswerGoesThroughTheFailurePath) {
  Config(R"({"PreloadAssets":[]})");
  // Every post now gets through, but its answer is refused. The text put into `m` appears in the
  // log where a send error would, and the same 1 + 3 posts are made as when sending fails.
  BootServer::ProcessServerInfo = [](const BootServer::Bytes&, std::string& m) {
    m = "maintenance";
    return BootServer::Answer::Rejected;
  };
  engine::ScopedLogCapture cap;
  BuildEntryScene();
  Frames(27);
  EXPECT_EQ(posts, 4);
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "========> Get Server Info Fail : maintenance"));
}

TEST_F(BootTest, StateMachineRules) {
  // Writes one letter per callback, so the string gives their order.
  struct Counting : GameStateBase {
    std::string log;
    void StateEnter() override { log += "E"; }
    void StateUpdate() override { log += "U"; }
    void StateQuit() override { log += "Q"; }
  };
  auto& m = GameStateMachine::GetInstance();
  auto a = std::make_unique<Counting>();
  // The machine owns the state after the move below; this pointer is kept to read its log.
  Counting* pa = a.get();
  EXPECT_TRUE(m.RegisterState(GameStateID::Init, std::move(a)));
  engine::ScopedLogCapture cap;
  // A second state under a taken id is refused and the first one stays, as the log read through
  // `pa` at the end confirms.
  EXPECT_FALSE(m.RegisterState(GameStateID::Init, std::make_unique<Counting>()));
  EXPECT_FALSE(m.ChangeState(GameStateID::Splash));  // never registered: nothing changes
  EXPECT_FALSE(m.HasCurrentState());
  m.ChangeState(GameStateID::Init);
  m.Update();
  m.ChangeState(GameStateID::Init);  // re-entering quits first
  // E comes from the first change, U from the update, then Q and E from changing to the state that
  // is already current.
  EXPECT_EQ(pa->log, "EUQE");
}

TEST_F(BootTest, NativeMessages) {
  Config(R"({"GameMode":"dev","PreloadAssets":[]})");
  BuildEntryScene();
  // One frame wakes the entry, and Playing, which hands events to the scripts, is still far off,
  // so the queue only grows during this test.
  Frames(1);
  auto* client = OrvanClient::GetInstsance();
  auto& sdk = SdkHelper::GetInstance();
  // A message is an event name, optionally followed by # and a JSON object. `param` tells a
  // missing object (nullopt) from an empty one, and values arrive as text: 0 becomes "0" and true
  // becomes "True". A second # or a JSON array gets the message dropped.
  struct Case {
    std::string msg;
    bool queued;
    std::string ev;
    std::optional<ScriptTable> param;
  };
  Case cases[] = {
      {"QuitGame#{}", true, "QuitGame", ScriptTable{}},
      {"Login", true, "Login", std::nullopt},
      {"Pay#{\"code\":\"0\"}", true, "Pay", ScriptTable{{"code", "0"}}},
      {"Pay#{\"code\":0,\"ok\":true}", true, "Pay", ScriptTable{{"code", "0"}, {"ok", "True"}}},
      {"Bad#{\"a\":\"x#y\"}", false, "", std::nullopt},
      {"Bad#[1,2]", false, "", std::nullopt},
  };
  engine::ScopedLogCapture cap;
  for (auto& c : cases) {
    size_t before = sdk.QueuedCount();
    client->OnNativeMessage(c.msg);
    // Stops the test on a mismatch, since back() below must not be called on an empty queue.
    ASSERT_EQ(sdk.QueuedCount(), before + (c.queued ? 1 : 0)) << c.msg;
    if (c.queued) {
      EXPECT_EQ(sdk.Queue().back().ev, c.ev);
      EXPECT_EQ(sdk.Queue().back().param, c.param) << c.msg;
    }
  }
  EXPECT_EQ(cap->Count("OnNativeMessage: dropped"), 2u);
  EXPECT_FALSE(engine::Application::quitRequested());
  // Only the bare name quits. The "QuitGame#{}" of the first case was queued like other events,
  // while this one is not, so the count stays at the four accepted cases.
  client->OnNativeMessage("QuitGame");
  EXPECT_TRUE(engine::Application::quitRequested());
  EXPECT_EQ(sdk.QueuedCount(), 4u);
}

TEST_F(BootTest, SdkEventsReachScriptsOnePerFrameWhilePlaying) {
  Config(R"({"GameMode":"dev","PreloadAssets":[]})");
  scripts->loaded = true;
  BuildEntryScene();
  auto* client = OrvanClient::GetInstsance();
  Frames(1);
  client->OnNativeMessage("A");
  client->OnNativeMessage("B#{\"k\":\"v\"}");
  // The events came in long before Playing and have to wait in the queue across the state changes.
  // Loading begins on frame 27 and takes a few frames, so by frame 41 Playing has had time to pass
  // both on.
  Frames(40);
  ASSERT_EQ(Current(), GameStateID::Playing);
  auto& calls = scripts->calls;
  auto start = std::find(calls.begin(), calls.end(), "Start");
  ASSERT_NE(start, calls.end());
  // Makes sure that two entries follow "Start" before they are read.
  ASSERT_GE(calls.end() - start, 3);
  EXPECT_EQ(*(start + 1), "OnSDKEvent A");  // no parameters: an empty table
  EXPECT_EQ(*(start + 2), "OnSDKEvent B k=v");
  EXPECT_GT(scripts->updates, 2);
}

TEST_F(BootTest, PauseBeforeScriptsLogsOnlyAndPreloadDownloadShowsBar) {
  Config(R"({"PreloadAssets":[]})");
  engine::ScopedLogCapture cap;
  BuildEntryScene();
  Frames(2);
  engine::Application::SetPaused(true);
  EXPECT_TRUE(cap->Contains("======================> AppDelegate OnPause : "));
  EXPECT_EQ(scripts->calls, std::vector<std::string>{"OnPause true"});  // reaches the manager, which refuses
  // a preload with something to download: the track shows and the bar follows progress
  GameConfig::SetClientConfig("GameMode", "dev");
  // Has to be set before Init asks for the size; with something to fetch, Init starts a download
  // and waits for it.
  pkg->size = 100;
  auto& m = GameStateMachine::GetInstance();
  Frames(24);
  ASSERT_EQ(Current(), GameStateID::FirstEnter);
  Frames(2);
  ASSERT_EQ(Current(), GameStateID::Init);
  // Filled only once Download has been called, so this also guards the uses of `op` below.
  ASSERT_TRUE(pkg->op);
  auto* client = OrvanClient::GetInstsance();
  EXPECT_TRUE(client->PreLoadViewScroll->sceneObject()->activeSelf());
  pkg->op->Report(0.5f);
  EXPECT_FLOAT_EQ(client->PreLoadViewScrollBar->node()->localScale().x, 0.5f);
  pkg->op->Complete();
  Frames(1);
  EXPECT_EQ(m.CurrentStateID(), GameStateID::Loading);
}

TEST_F(BootTest, DestroyingTheEntryWithoutConnectionsDoesNothing) {
  Config(R"({"PreloadAssets":[]})");
  BuildEntryScene();
  // One frame wakes the entry but is far from the 0.5 s at which the delegate starts, so no state
  // has run yet.
  Frames(1);
  engine::Object::DestroyImmediate(OrvanClient::GetInstsance()->sceneObject());
  EXPECT_EQ(OrvanClient::GetInstsance(), nullptr);
  EXPECT_FALSE(NetManager::GetInstance().IsStarted());
}

}  // namespace
}  // namespace OrvanClient

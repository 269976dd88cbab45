// The script manager over real zip archives and a real Lua state: archive map, module loader,
// main table, entry points, error sink and collector; and the script faces of the SDK and
// mini-game bridges.
#include "host/script/script_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/assets/bundle_package.h"
#include "engine/assets/text_asset.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/time.h"
#include "engine/native/native_bridge.h"
#include "host/core/app_interface.h"
#include "host/platform/sdk_helper.h"
#include "host/platform/testing/memory_zip.h"
#include "host/platform/wx_for_sdk.h"

namespace OrvanClient {

// Has no behaviour of its own; it gives the fixture a component on a scene object that can run the
// loading coroutine.
class ScriptOwner : public engine::Behaviour {
  ORVAN_TYPE(ScriptOwner)
};
ORVAN_DEFINE_TYPE(ScriptOwner, engine::Behaviour, "Test.ScriptOwner", [](auto&) {})

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

std::string MakeZip(const Entries& entries) {
  std::string bytes = testing::MemoryZip(entries);
  // An empty archive is flagged here, where the cause is plain, and not later as a script that
  // fails to load.
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// The script bundles as the package lists them: each path a text asset holding zip bytes.
struct ScriptPackage : engine::BundlePackage {
  Entries archives;  // path -> zip bytes, manifest order
  // Keeps a share of each handle given out, so its reference count can still be read after the
  // manager has let go of it.
  std::vector<std::shared_ptr<engine::AssetHandle>> handed;
  std::vector<std::string> scriptAssetPaths() const override {
    std::vector<std::string> out;
    for (auto& a : archives) out.push_back(a.first);
    return out;
  }
  // Hands out a handle that is already finished, so the caller need not wait. It carries one
  // reference, which the caller has to release; an unlisted path gives null.
  std::shared_ptr<engine::AssetHandle> LoadAsset(const std::string& path, const engine::TypeInfo*) override {
    for (auto& [p, bytes] : archives) {
      if (p != path) continue;
      auto h = std::make_shared<engine::AssetHandle>(path);
      auto text = std::make_shared<engine::TextAsset>();
      text->bytes = bytes;
      h->Finish(text);
      h->Retain();
      handed.push_back(h);
      return h;
    }
    return nullptr;
  }
};

// A main module that records what reaches it in the global `seen`.
const char* kMain = R"(
seen = {}
local function note(s) seen[#seen + 1] = s end
function __G__TRACKBACK__(msg) note("trackback " .. msg) end
local M = {}
M.OnQuit = 42
function M.Init() note("Init") end
function M.Update() note("Update") end
function M.OnPause(p) note("OnPause " .. type(p) .. " " .. tostring(p)) end
function M.Two(a, b) note("Two " .. tostring(a) .. " " .. tostring(b)) end
function M.Answer() return 7 end
function M.Boom() error("boom inside") end
function M.OnSDKEvent(ev, t)
  local keys = {}
  for k, v in pairs(t) do keys[#keys + 1] = k .. "=" .. v end
  table.sort(keys)
  note("sdk " .. ev .. " {" .. table.concat(keys, ",") .. "}")
end
M.login = require("ui.login")
return M
)";

// Gives each test new singletons, an empty script package and a component to run coroutines on. A
// test fills the package through Boot or pkg->archives, then looks at the Lua state through Eval
// and at the log through cap.
class ScriptManagerTest : public engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The singletons outlive a single test, so leftovers go before the new package and hook are
    // put in place.
    ScriptManager::DestroyInstance();
    SdkHelper::DestroyInstance();
    auto p = std::make_unique<ScriptPackage>();
    // The raw pointer is taken before ownership moves to BundlePackage; it is good until TearDown
    // installs nullptr.
    pkg = p.get();
    engine::BundlePackage::Install(std::move(p));
    owner = engine::SceneObject::Create("entry")->AddComponent<ScriptOwner>();
    AppInterface::StartCoroutine = [this](engine::Routine r) { return owner->StartRoutine(std::move(r)); };
  }
  void TearDown() override {
    // The managers go first, while the hook and the package they use are still there. The hook
    // captures this fixture, so it must be cleared before the fixture ends.
    ScriptManager::DestroyInstance();
    SdkHelper::DestroyInstance();
    AppInterface::Clear();
    engine::BundlePackage::Install(nullptr);
    EngineTest::TearDown();
  }
  ScriptManager& M() { return ScriptManager::GetInstance(); }
  // Boots the given archives; true when the main table was stored.
  bool Boot(const std::vector<Entries>& archives, int maxFrames = 20) {
    // Numbering starts at part0 on each call, and LoadAsset returns the first match. A test that
    // boots twice therefore clears pkg->archives in between, or the second boot would read the
    // first one's archive.
    int n = 0;
    for (auto& a : archives) pkg->archives.emplace_back("Assets/AssetPackage/lua/part" + std::to_string(n++) + ".bytes", MakeZip(a));
    M().Init();
    M().StartLoadScript();
    // The limit matters for a main module that fails: IsLoadFinish then stays false, and the loop
    // ends after maxFrames.
    for (int i = 0; i < maxFrames && !M().IsLoadFinish(); ++i) Frames(1);
    return M().IsLoadFinish();
  }
  // ui/login is always packed as well, because kMain requires it while it loads.
  bool BootMain(const std::string& main = kMain) {
    return Boot({{{"main.lua", main}, {"ui/login.lua", "return 'first'"}}});
  }
  // A Lua expression's value as text.
  std::string Eval(const std::string& expr) {
    // Uses the manager's current state, which after a second Init is the new one. The expression
    // runs outside the manager's own calls, so a failure shows as "<error>".
    lua_State* L = M().GetLuaState();
    int top = lua_gettop(L);
    std::string out = "<error>";
    // tostring looks at its first argument only, so "pcall(require, 'x')" yields just the status,
    // "true" or "false".
    if (luaL_dostring(L, ("return tostring(" + expr + ")").c_str()) == LUA_OK) out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
  }
  std::string Seen() { return Eval("table.concat(seen, '|')"); }
  bool Any(engine::LogLevel level) {
    for (const auto& e : cap->Entries())
      if (e.level == level) return true;
    return false;
  }

  ScriptPackage* pkg = nullptr;
  ScriptOwner* owner = nullptr;
  engine::ScopedLogCapture cap;
};

TEST_F(ScriptManagerTest, ArchivesMapTheirLuaEntriesEarliestFirstOneArchivePerFrame) {
  pkg->archives = {{"", ""}};  // an empty path in the list is skipped
  ASSERT_TRUE(Boot({{{"main.lua", "return { v = require('ui.login') }"}, {"ui/login.lua", "return 'first'"}},
                    {{"ui/login.lua", "return 'second'"}, {"ui/other.lua", "return 'o'"},
                     {"ui/upper.LUA", "return 1"}, {"readme.txt", "x"}}}));
  // The first archive gives two entries and the second adds one: its ui/login is taken already,
  // ".LUA" differs in case and readme.txt has another ending.
  EXPECT_EQ(M().MappedScriptCount(), 3u);  // main, ui/login (from the first), ui/other
  EXPECT_EQ(Eval("require('main').v"), "first");
  EXPECT_EQ(Eval("require('ui.other')"), "o");
  // The name maps to "ui/upper.lua", which was never entered in the map, so the lookup fails
  // before an archive is read.
  EXPECT_EQ(Eval("pcall(require, 'ui.upper')"), "false");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "ScriptManager: Can't Find ZipFile ui.upper!"));
  EXPECT_EQ(Eval("pcall(require, 'readme')"), "false");
  // The assets went back at once; the archives kept their own bytes.
  ASSERT_EQ(pkg->handed.size(), 2u);
  // Two handles and not three, because the empty path never became a load. Each left LoadAsset
  // with one reference, so zero means it was released once.
  for (auto& h : pkg->handed) EXPECT_EQ(h->refCount(), 0);
}

TEST_F(ScriptManagerTest, LoadingTakesOneFramePerArchiveThenRegistersAndRunsMain) {
  pkg->archives.emplace_back("a", MakeZip({{"main.lua", "return {}"}}));
  pkg->archives.emplace_back("b", MakeZip({{"x.lua", "return 1"}}));
  pkg->archives.emplace_back("c", MakeZip({{"y.lua", "return 1"}}));
  M().Init();
  M().StartLoadScript();
  M().StartLoadScript();  // while loading: no second routine
  int frames = 0;
  while (!M().IsLoadFinish() && frames < 20) {
    Frames(1);
    ++frames;
    if (!M().IsLoadFinish()) {
      // Each archive holds one script, so the map size counts the archives opened: at most one
      // after the first frame, two after the second.
      EXPECT_LE(M().MappedScriptCount(), static_cast<size_t>(frames));
    }
  }
  ASSERT_TRUE(M().IsLoadFinish());
  // The routine suspends once after each of the three archives, so it cannot finish in fewer
  // frames.
  EXPECT_GE(frames, 3);
  // A second routine would have loaded the archives again and raised this above three.
  EXPECT_EQ(pkg->handed.size(), 3u);
  EXPECT_EQ(Eval("type(OrvanClient.GameTool)"), "table");  // bind lists ran before main
}

TEST_F(ScriptManagerTest, ModuleNamesMapOntoEntryPaths) {
  ASSERT_TRUE(BootMain());
  struct Case {
    const char* module;
    const char* result;  // pcall(require) status
    const char* error;   // expected error line, or nullptr
  } cases[] = {
      {"ui/login", "true", nullptr},  // slashes pass through
      {"UI.Login", "false", "ScriptManager: Can't Find ZipFile UI.Login!"},
      {"nowhere.mod", "false", "ScriptManager: Can't Find ZipFile nowhere.mod!"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so an error logged by an earlier one cannot satisfy the check.
    cap->Clear();
    EXPECT_EQ(Eval(std::string("pcall(require, '") + c.module + "')"), c.result) << c.module;
    if (c.error) {
      EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, c.error)) << c.module;
    }
  }
  cap->Clear();
  // A failed require leaves nothing in package.loaded, so asking again runs the loader again and
  // logs the upper-case report afresh.
  Eval("pcall(require, 'UI.Login')");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "大写脚本名字:UI.Login"));
}

TEST_F(ScriptManagerTest, ACompileErrorInAModuleIsReportedWithItsName) {
  // bad.lua is mapped but main does not require it, so loading succeeds and the syntax error waits
  // for the require below.
  ASSERT_TRUE(Boot({{{"main.lua", "return {}"}, {"bad.lua", "return = 1"}}}));
  EXPECT_EQ(Eval("pcall(require, 'bad')"), "false");
  // RawFileLoader finds this module and returns its text; the failure comes afterwards, when that
  // text is compiled, and so has a message of its own.
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "=====================> load lua file : bad"));
}

TEST_F(ScriptManagerTest, BeforeLoadingCallsReturnFalseSilentlyAndDoStringMakesTheState) {
  EXPECT_FALSE(M().CallFunction("OnPause", true));
  EXPECT_FALSE(M().CallFunction("Init"));
  M().OnUpdate();
  EXPECT_FALSE(Any(engine::LogLevel::Error));
  EXPECT_FALSE(Any(engine::LogLevel::Warning));
  // None of the calls above made a state, and Init has not run, so the DoString that follows has
  // to make it.
  EXPECT_EQ(M().GetLuaState(), nullptr);
  M().DoString("made = 1 + 1");
  ASSERT_NE(M().GetLuaState(), nullptr);
  EXPECT_EQ(Eval("made"), "2");
}

TEST_F(ScriptManagerTest, EntryPointsGetTheirArgumentsAndFailuresAreReported) {
  ASSERT_TRUE(BootMain());
  EXPECT_TRUE(M().CallFunction("Init"));
  EXPECT_TRUE(M().CallFunction("OnPause", true));
  // The integer arrives as a Lua integer and prints as "5"; a double would print as "5.0".
  EXPECT_TRUE(M().CallFunction("Two", std::string("a"), int64_t{5}));
  engine::lua::LuaRef ret;
  // An lvalue LuaRef selects the overload that fills it; the one-argument template excludes that
  // type, so ret is not passed as an argument.
  EXPECT_TRUE(M().CallFunction("Answer", ret));
  ASSERT_TRUE(ret.valid());
  // Answer notes nothing, so three calls are listed and not four.
  EXPECT_EQ(Seen(), "Init|OnPause boolean true|Two a 5");

  for (const char* name : {"OnQuit", "Missing"}) {  // a number, and nothing at all
    cap->Clear();
    EXPECT_FALSE(M().CallFunction(name, ret)) << name;
    // ret still held the 7 from Answer before the first failing call, so this shows that it is
    // emptied on failure too.
    EXPECT_FALSE(ret.valid());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, std::string("ScriptManager : Function ") + name + " Not Found!"));
  }
}

TEST_F(ScriptManagerTest, AnErrorInAnEntryPointReachesTheWarningAndTheTraceback) {
  ASSERT_TRUE(BootMain());
  // True although Boom raises: the result says that the function was found and called, and the
  // error takes the route through the sink.
  EXPECT_TRUE(M().CallFunction("Boom"));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Warning, "boom inside"));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Warning, "stack traceback"));
  std::string seen = Seen();
  EXPECT_NE(seen.find("trackback "), std::string::npos);
  EXPECT_NE(seen.find("boom inside"), std::string::npos);
  // DoString errors go the same way.
  M().DoString("error('from dostring')");
  EXPECT_NE(Seen().find("from dostring"), std::string::npos);
}

TEST_F(ScriptManagerTest, AnErrorInsideTheTracebackHandlerIsLoggedNotRaised) {
  ASSERT_TRUE(BootMain());
  M().DoString("function __G__TRACKBACK__(m) error('handler broke') end");
  // Boom raises, the sink calls the handler, and the handler raises in turn; the pcall in OnError
  // catches that second error and logs it.
  EXPECT_TRUE(M().CallFunction("Boom"));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "handler broke"));
  EXPECT_TRUE(M().CallFunction("Init"));  // the state is still usable
}

TEST_F(ScriptManagerTest, AMainModuleThatFailsOrReturnsNoTableLeavesTheScriptsUnloaded) {
  struct Case {
    const char* main;
    const char* warning;  // what the sink logged, or nullptr
  } cases[] = {
      {"function __G__TRACKBACK__() hit = true end error('main broke')", "main broke"},
      {"function __G__TRACKBACK__() hit = true end return 5", nullptr},
  };
  for (const auto& c : cases) {
    // A new manager for each case, since the load flags and the Lua globals, hit among them,
    // belong to the old one.
    ScriptManager::DestroyInstance();
    pkg->archives.clear();
    cap->Clear();
    // Loading never finishes here, so all ten frames are spent; a single archive needs far fewer.
    EXPECT_FALSE(Boot({{{"main.lua", c.main}}}, 10)) << c.main;
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "ScriptManager: Load main.lua Error!")) << c.main;
    if (c.warning) {
      EXPECT_TRUE(cap->Contains(engine::LogLevel::Warning, c.warning)) << c.main;
    }
    // The first main defines the handler before it raises, so the handler exists; hit stays nil
    // because OnError returns early while mLoadFinish is false.
    EXPECT_EQ(Eval("hit"), "nil") << c.main;  // not loaded yet: no traceback handler
    cap->Clear();
    EXPECT_FALSE(M().CallFunction("Init"));
    M().OnUpdate();
    // The main table was never stored, so calls fall into the silent not-loaded case and do not
    // log "Not Found".
    EXPECT_FALSE(Any(engine::LogLevel::Error));
  }
}

TEST_F(ScriptManagerTest, UpdateRunsEachFrameAndAMissingUpdateIsHarmless) {
  ASSERT_TRUE(BootMain());
  M().OnUpdate();
  M().OnUpdate();
  EXPECT_EQ(Seen(), "Update|Update");
  ScriptManager::DestroyInstance();
  pkg->archives.clear();
  // Update is a number here, so no function reference is kept and OnUpdate returns early. Calling
  // "Update" by name would log an error.
  ASSERT_TRUE(Boot({{{"main.lua", "return { Update = 3 }"}}}));
  cap->Clear();
  M().OnUpdate();
  EXPECT_FALSE(Any(engine::LogLevel::Error));
}

TEST_F(ScriptManagerTest, ASecondInitMakesANewStateAndKeepsTheMainTable) {
  ASSERT_TRUE(BootMain());
  lua_State* first = M().GetLuaState();
  M().Init();
  EXPECT_NE(M().GetLuaState(), first);
  EXPECT_TRUE(M().IsLoadFinish());
  // This runs in the first state, where the main table lives, although GetLuaState now returns the
  // second.
  EXPECT_TRUE(M().CallFunction("Init"));
  M().StartLoadScript();  // loaded: nothing to do
  // The one handle comes from the first boot; a repeated load would have made it two.
  EXPECT_EQ(pkg->handed.size(), 1u);
}

TEST_F(ScriptManagerTest, CollectorControls) {
  ASSERT_TRUE(BootMain());
  lua_State* L = M().GetLuaState();
  EXPECT_GT(M().GetMemory(), 0);
  M().StopGC();
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 0);
  int before = M().GetMemory();
  // The 20000 small tables become garbage at once, but with the collector stopped they still count
  // as memory in use.
  M().DoString("junk = {} for i = 1, 20000 do junk[i] = {i} end junk = nil");
  EXPECT_GT(M().GetMemory(), before);
  EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING), 0);  // stopped stays stopped
  M().RunGC(0);
  // The figures are in kilobytes. A full collection does not land exactly on the earlier value, so
  // 64 KB of slack is allowed.
  EXPECT_LE(M().GetMemory(), before + 64);
}

TEST_F(ScriptManagerTest, AnArchiveThatCannotBeLoadedIsSkipped) {
  // Added before BootMain, so the broken archive comes first in the list and the one holding main
  // has to load after that failure.
  pkg->archives.emplace_back("Assets/AssetPackage/lua/notzip.bytes", "this is not a zip");
  ASSERT_TRUE(BootMain());
  EXPECT_TRUE(M().CallFunction("Init"));
}

// ---------------- SDK and mini-game bridges, as the scripts see them ----------------

TEST_F(ScriptManagerTest, SdkEventsReachTheScriptsOnePerUpdateInOrder) {
  ASSERT_TRUE(BootMain());
  auto& sdk = SdkHelper::GetInstance();
  // An event without data still reaches the scripts with a table, an empty one: "sdk A {}".
  sdk.OnSdkEvent("A", std::nullopt);
  sdk.OnSdkEvent("B", ScriptTable{{"k", "v"}});
  // Values become strings on the way, booleans as "True" and "False". The native JSON event below
  // has to give the same text.
  M().DoString("OrvanClient.SdkHelper.GetInstance():PushSDKEvent('C', { n = 5, ok = true, s = 'x', no = false })");
  // The same event from the native side reads the same.
  sdk.OnSdkEvent("N", SdkHelper::ParseJsonToDic(R"({"n":5,"ok":true,"s":"x","no":false})"));
  EXPECT_EQ(sdk.QueuedCount(), 4u);
  // OnSDKEvent sorts the keys before joining them, because pairs has no fixed order; that is what
  // makes these strings comparable.
  for (const char* want : {"sdk A {}", "sdk B {k=v}", "sdk C {n=5,no=False,ok=True,s=x}", "sdk N {n=5,no=False,ok=True,s=x}"}) {
    // note reads the global seen at each call, so a new table here starts an empty record for the
    // next Update.
    M().DoString("seen = {}");
    sdk.Update();
    EXPECT_EQ(Seen(), want);
  }
  M().DoString("seen = {}");
  sdk.Update();  // empty queue: nothing
  EXPECT_EQ(Seen(), "");
}

TEST_F(ScriptManagerTest, CallAndroidFuncPassesBooleansNumbersAndStringsOnly) {
  ASSERT_TRUE(BootMain());
  engine::NativeArgs got;
  std::atomic<int> calls{0};
  std::thread::id where;
  engine::NativeBridge::Register("login", [&](const engine::NativeArgs& a) {
    got = a;
    where = std::this_thread::get_id();
    // Raised last: the test reads where only after it has seen the count reach 2, so the other
    // thread's write is complete by then.
    ++calls;
    return engine::NativeValue{};
  });
  EXPECT_EQ(Eval("OrvanClient.GameTool.CallAndroidFunc('login', true, 5, 'x', {}, 2.0)"), "true");
  // The table argument is left out, and 2.0, having no fraction, arrives as the integer 2.
  EXPECT_EQ(got, (engine::NativeArgs{true, int32_t{5}, std::string("x"), int32_t{2}}));
  EXPECT_EQ(where, std::this_thread::get_id());

  // select('#', ...) counts results, so "0" means that nothing came back, not even a nil.
  EXPECT_EQ(Eval("select('#', OrvanClient.GameTool.CallAndroidFunc('nothere', 1))"), "0");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "nothere"));

  EXPECT_EQ(Eval("OrvanClient.GameTool.CallAndroidFuncOnUIThread('login', 'ui')"), "true");
  // The call runs on another thread, so the count is polled for about 2.5 seconds at most, 500
  // waits of 5 ms.
  for (int i = 0; i < 500 && calls < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(calls.load(), 2);
  EXPECT_NE(where, std::this_thread::get_id());
  // The handler captures this test's locals by reference, so it must be gone before they are.
  engine::NativeBridge::Unregister("login");
}

TEST_F(ScriptManagerTest, SdkOutboundCallsFailSoftWhenTheMethodIsMissing) {
  engine::NativeBridge::Unregister("CheckFunction");
  EXPECT_FALSE(SdkHelper::GetInstance().CheckFunction("pay"));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "CheckFunction"));
  // With no native method behind them, the calls fall back to 0 and to an empty string.
  EXPECT_EQ(SdkHelper::GetInstance().GetSubChannelID(), 0);
  EXPECT_EQ(SdkHelper::GetInstance().GetDeviceIMEI(), "");
  engine::NativeBridge::Register("getSubChannelId", [](auto&) { return engine::NativeValue{int32_t{17}}; });
  // The same call now gives 17, so the earlier fallback was not remembered.
  EXPECT_EQ(SdkHelper::GetInstance().GetSubChannelID(), 17);
  engine::NativeBridge::Unregister("getSubChannelId");
}

TEST_F(ScriptManagerTest, MiniGameBridgeAnswersAsTheNativeBuild) {
  ASSERT_TRUE(BootMain());
  // The script leaves its findings in globals for Eval to read. codeRightAfter is copied straight
  // after Init, so it is set only if the callback ran before Init returned.
  M().DoString(R"(
    local wx = OrvanClient.WXForSDK.GetInstance()
    code = nil
    wx:Init(function(c) code = c end)
    codeRightAfter = code
    cleaned = false
    wx:CleanAllFileCache(function() cleaned = true end)
    sizes = wx:IsWX() and "wx" or (wx:GetWXWindowWidth() .. "x" .. wx:GetWXSafeBottom())
    warned = 0
    wx:MemoryWarning(function() warned = warned + 1 end)
    wx:SetFPS(30)
  )");
  EXPECT_EQ(Eval("codeRightAfter"), "200");
  // IsWX is false here, so sizes holds the width and safe bottom; both are Lua floats, hence the
  // ".0".
  EXPECT_EQ(Eval("sizes"), "1280.0x720.0");
  EXPECT_EQ(engine::Time::targetFrameRate(), 30);
  engine::Application::RaiseLowMemory();
  EXPECT_EQ(Eval("warned"), "1");
  EXPECT_EQ(Eval("cleaned"), "false");
  WXForSDK::DestroyInstance();
  // The first raise counted the warning once. This one comes after the bridge is destroyed, so a
  // handler still registered would be called for an object that is gone.
  engine::Application::RaiseLowMemory();  // the handler went with the bridge
}

}  // namespace
}  // namespace OrvanClient

namespace OrvanClient {
namespace {

TEST_F(ScriptManagerTest, AReloadedModuleReplacesItsLoadedEntryAndTellsTheMainTable) {
  // The 8 is the length of "return M"; the hook is put in front of it, so the text ends with that
  // same line again.
  const std::string main = std::string(kMain).replace(std::string(kMain).find("return M"), 8,
      "function M.OnReload(name) note('OnReload ' .. name .. ' ' .. tostring(package.loaded[name])) end\nreturn M");
  ASSERT_TRUE(BootMain(main));
  EXPECT_EQ(Eval("package.loaded['ui.login']"), "first");

  // The chunk reads its two arguments through "...", so its result shows that it was called as
  // require calls a module, with name and place.
  EXPECT_TRUE(M().ReloadModule("ui.login", "local name, where = ...\nreturn 'second ' .. name .. ' ' .. where", "src/ui/login.lua"));
  EXPECT_EQ(Eval("package.loaded['ui.login']"), "second ui.login src/ui/login.lua");
  // The hook reads package.loaded itself and sees the second version, so the entry is replaced
  // before OnReload runs.
  EXPECT_EQ(Seen(), "OnReload ui.login second ui.login src/ui/login.lua");
  EXPECT_EQ(Eval("require('ui.login')"), "second ui.login src/ui/login.lua");
}

TEST_F(ScriptManagerTest, AReloadThatFailsReachesTheTracebackAndKeepsTheOldModule) {
  ASSERT_TRUE(BootMain());
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"return (", "src/ui/login.lua:1:"},                   // does not compile
      {"error('broken on load')", "broken on load"},         // raises while it runs
  };
  for (const auto& c : cases) {
    M().DoString("seen = {}");
    cap->Clear();
    // The two cases fail at different stages, the first when compiling and the second when
    // running, yet both must leave the entry "first" in place.
    EXPECT_FALSE(M().ReloadModule("ui.login", c.code, "src/ui/login.lua")) << c.code;
    EXPECT_EQ(Eval("package.loaded['ui.login']"), "first") << c.code;
    EXPECT_EQ(Eval("require('ui.login')"), "first") << c.code;
    // A compile error is reported by hand and a runtime error by the protected call; both end in
    // the main script's traceback handler.
    EXPECT_NE(Seen().find(std::string("trackback ") ), std::string::npos) << c.code;
    EXPECT_NE(Seen().find(c.error), std::string::npos) << Seen();
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "module ui.login not reloaded, the old one keeps running"));
  }
}

TEST_F(ScriptManagerTest, ReloadingMainSwapsTheEntryPointsAndAModuleNotYetRequiredWaitsForItsRequire) {
  ASSERT_TRUE(BootMain());
  // The new main runs in the same Lua state, so the global seen made by the first main is still
  // there for it. It has no OnReload, which is allowed.
  EXPECT_TRUE(M().ReloadModule("main", "return { Update = function() seen[#seen + 1] = 'new Update' end }", "main.lua"));
  M().DoString("seen = {}");
  M().OnUpdate();
  EXPECT_EQ(Seen(), "new Update");
  cap->Clear();
  // This chunk compiles and runs; it is refused only when its result turns out not to be a table,
  // before the references change.
  EXPECT_FALSE(M().ReloadModule("main", "return 5", "main.lua"));  // the old main table stays
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "returned no table"));
  M().OnUpdate();
  // The second entry comes after the refused reload, so the cached Update is still the one from
  // the reload that worked.
  EXPECT_EQ(Seen(), "new Update|new Update");

  // Not required yet: compiled, not run; the first require runs the new code once.
  EXPECT_TRUE(M().ReloadModule("ui.later", "runs = (runs or 0) + 1 return 'later'", "ui/later.lua"));
  // A nil count shows that compiling alone did not run the chunk.
  EXPECT_EQ(Eval("runs"), "nil");
  // No archive here holds ui/later.lua, so the source can only come from what ReloadModule stored.
  EXPECT_EQ(Eval("require('ui.later')"), "later");
  EXPECT_EQ(Eval("runs"), "1");
}

}  // namespace
}  // namespace OrvanClient

/*
 * Checks how DepotManager hands out ids, counts references, queues finished loads and answers its
 * getters, with a package whose progress the test controls. A typical test puts objects into the
 * package's contents, requests them through the manager, looks at the pending state, calls Update
 * to finish the loads and then reads GetFinishRequest and the getters. The manager is reached as a
 * singleton, so every fixture holds a DepotTestScope and installs its own package before the test
 * body runs. The later tests repeat the main paths from Lua, where ids, objects and nil cross the
 * binding.
 */
#include "host/assets/depot_manager.h"

#include <map>

#include <gtest/gtest.h>

#include "engine/assets/bundle_package.h"
#include "engine/anim/animator_controller.h"
#include "engine/assets/object_template.h"
#include "engine/core/log.h"
#include "engine/lua/lua.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"
#include "host/assets/asset_desc.h"
#include "host/assets/testing/depot_test_support.h"
#include "host/assets/ui_desc.h"
#include "host/platform/game_config.h"

namespace OrvanClient {
namespace {

using engine::AssetHandle;
using engine::LogLevel;

// Relative names are resolved against this root: ui/a.png is registered as
// Assets/AssetPackage/ui/a.png. The package's contents, release by path and GetAsset all work with
// the full form.
const std::string kRoot = "Assets/AssetPackage/";

// A package whose asynchronous loads stay pending until Update(), as the real one's do until its
// per-frame update. One handle per path while it holds references; a path without an entry in
// `contents` is in no bundle; an entry holding null is a bundle entry that fails to load.
class HandPackage : public engine::BundlePackage {
 public:
  // Keyed by full path. These shared pointers keep the objects alive on their own, so a test about
  // lifetime has to clear the map first.
  std::map<std::string, std::shared_ptr<engine::Object>> contents;
  std::vector<std::string> asked;  // every path asked for, in order

  // Finishes the handle on the spot, even one that an earlier asynchronous request left pending.
  // The completion is not run here; the next Update finds the handle done and only reports it.
  std::shared_ptr<AssetHandle> LoadAsset(const std::string& path, const engine::TypeInfo*) override {
    auto h = Take(path);
    if (h && !h->isDone()) h->Finish(contents[path]);
    return h;
  }
  std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& path, const engine::TypeInfo*) override {
    auto h = Take(path);
    // A finished handle is not queued, so Update has nothing to report for it. A path requested
    // twice while loading is pushed twice; the isDone check in Update keeps it from being finished
    // a second time.
    if (h && !h->isDone()) pending_.push_back(h);
    return h;
  }
  void Update() override {
    // The list is moved out before the loop because a completion may request further loads. Those
    // go into the emptied pending_ and wait for the next Update instead of changing the vector
    // being walked.
    auto due = std::move(pending_);
    pending_.clear();
    for (auto& h : due) {
      if (h->refCount() == 0) continue;  // released before it finished: nothing to report
      if (!h->isDone()) h->Finish(contents[h->path()]);
      // The completion is moved out of the handle before it runs, so it is not reported again for
      // the same handle's second entry in the list.
      if (auto f = std::move(h->completed)) f(*h);
    }
  }
  // Looks without touching: no reference is taken and nothing is added to `asked`, so a test can
  // check counts without changing them.
  std::shared_ptr<AssetHandle> Live(const std::string& path) {
    auto it = live_.find(path);
    return it == live_.end() ? nullptr : it->second;
  }

 private:
  std::shared_ptr<AssetHandle> Take(const std::string& path) {
    // Recorded before the contents check, so requests for missing paths show up as well.
    asked.push_back(path);
    if (!contents.count(path)) return nullptr;
    auto& h = live_[path];
    if (!h) {
      h = std::make_shared<AssetHandle>(path);
      // Once the handle is unloaded its entry goes, and the next request for the path builds a
      // new, unfinished handle.
      h->onUnload = [this](AssetHandle& gone) { live_.erase(gone.path()); };
    }
    // One reference per call, whether the handle is new or shared, so refCount equals the requests
    // not yet released.
    h->Retain();
    return h;
  }
  std::map<std::string, std::shared_ptr<AssetHandle>> live_;
  std::vector<std::shared_ptr<AssetHandle>> pending_;
};

class DepotManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { pkg = scope.Install(std::make_unique<HandPackage>()); }
  void SetPreload(const std::string& jsonArray) { scope.SetPreload(jsonArray); }

  // Makes an object available under the root without loading it. The returned pointer is the very
  // object the package will deliver, so tests can compare identity; the name matters to the Lua
  // tests, which read it back.
  template <typename T>
  std::shared_ptr<T> Put(const std::string& relative, const std::string& name = "") {
    auto o = std::make_shared<T>();
    o->SetName(name);
    pkg->contents[kRoot + relative] = o;
    return o;
  }

  // Errors and warnings only: info lines are not part of what these operations promise.
  static size_t Complaints(engine::CaptureSink& cap) {
    size_t n = 0;
    // The comparison adds 1 for each entry that is not at Info level.
    for (const auto& e : cap.Entries()) n += e.level != LogLevel::Info;
    return n;
  }

  DepotManager& depot() { return DepotManager::GetInstance(); }

  DepotTestScope scope;
  HandPackage* pkg = nullptr;
};

TEST_F(DepotManagerTest, OneIdPerPathWhileRegisteredAndANewLargerIdAfterTheLastRelease) {
  Put<engine::Texture2D>("ui/a.png");
  const int32_t first = depot().LoadAsync("ui/a.png", "");
  const int32_t again = depot().LoadAsync("ui/a.png", "");
  ASSERT_GT(first, 0);
  EXPECT_EQ(again, first);
  // Both requests went through the same handle, which is why its count is 2 while only one id
  // exists.
  auto h = pkg->Live(kRoot + "ui/a.png");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->refCount(), 2);
  EXPECT_EQ(h->asset_name, kRoot + "ui/a.png");
  pkg->Update();

  depot().ReleaseAsyncAsset(first);
  EXPECT_EQ(h->asset_id, first) << "one request still holds it";
  EXPECT_TRUE(depot().GetTexture2D("ui/a.png"));

  depot().ReleaseAsyncAsset(kRoot + "ui/a.png");  // by full path
  EXPECT_EQ(h->asset_id, 0);
  EXPECT_EQ(h->refCount(), 0);
  {
    engine::ScopedLogCapture cap;
    // The id was retired with the last release, so a further release by id is an error. Compare
    // ReleaseByPathIsExactAndUnknownPathsAreIgnored, where an unknown path passes without a
    // message.
    depot().ReleaseAsyncAsset(first);
    EXPECT_TRUE(cap->Contains(LogLevel::Error, "depot: release asset not find asset_id:" + std::to_string(first)));
  }
  const int32_t third = depot().LoadAsync("ui/a.png", "");
  EXPECT_GT(third, first);
  // The other path form: `paths` in place of the root.
  pkg->contents["Other/b.txt"] = nullptr;
  // A null entry is enough here: the id is given out at the request, before the load has produced
  // anything.
  EXPECT_GT(depot().LoadAsync("b.txt", "Other/"), third);
}

// Here the asset is loaded before the requests, so each of the two adds its own queue entry at
// once. Requests made while a load is still running share a single entry, as the next test shows.
TEST_F(DepotManagerTest, FinishedQueueGetsAnEntryPerRequestForALoadedAsset) {
  Put<engine::Texture2D>("ui/a.png");
  auto held = depot().Load("ui/a.png", nullptr);  // loaded before any asynchronous request
  ASSERT_TRUE(held && held->isDone());
  bool ran = false;
  const int32_t id = depot().LoadAsync("ui/a.png", "", [&](AssetHandle&) { ran = true; });
  const int32_t id2 = depot().LoadAsync("ui/a.png", "");
  // Before checks of the flag, ok is often set to the opposite of the expected value, so a call
  // that left it untouched would be noticed.
  bool ok = false;
  EXPECT_EQ(depot().GetFinishRequest(ok), id);
  EXPECT_TRUE(ok);
  EXPECT_EQ(depot().GetFinishRequest(ok), id2);
  EXPECT_TRUE(ok);
  EXPECT_EQ(depot().GetFinishRequest(ok), 0);
  EXPECT_FALSE(ok);
  pkg->Update();
  EXPECT_FALSE(ran) << "no callback for an asset that was already loaded";
}

TEST_F(DepotManagerTest, RequestsWhileLoadingGiveOneEntryOnCompletionAndEveryCallbackRuns) {
  Put<engine::Texture2D>("ui/a.png");
  Put<engine::Texture2D>("ui/b.png");
  int calls = 0;
  // Adds 1 when the handle carries its asset and 100 when it does not. With the second callback's
  // 1, a total of exactly 2 proves that both ran and that the first one saw the texture.
  const int32_t a = depot().LoadAsync("ui/a.png", "", [&](AssetHandle& h) { calls += h.asset() ? 1 : 100; });
  EXPECT_EQ(depot().LoadAsync("ui/a.png", "", [&](AssetHandle&) { ++calls; }), a);
  const int32_t b = depot().LoadAsync("ui/b.png", "");
  bool ok = true;
  EXPECT_EQ(depot().GetFinishRequest(ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(depot().GetTexture2D("ui/a.png")) << "registered but not loaded yet";

  pkg->Update();
  EXPECT_EQ(calls, 2);
  // The package's pending list was a, a, b, yet a is reported once; the order follows the first
  // request for each path.
  EXPECT_EQ(depot().GetFinishRequest(ok), a);
  EXPECT_EQ(depot().GetFinishRequest(ok), b);
  EXPECT_EQ(depot().GetFinishRequest(ok), 0);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(depot().GetTexture2D("ui/a.png"));
}

// A failed load still puts its id in the queue, so a caller waiting for it is not left hanging.
// The path stays registered with an empty handle, which is why the getters return nothing without
// a "Not Find" message.
TEST_F(DepotManagerTest, AFailedLoadIsReportedAndItsGettersGiveNothingSilently) {
  pkg->contents[kRoot + "ui/broken.png"] = nullptr;  // in a bundle, but unreadable
  const int32_t id = depot().LoadAsync("ui/broken.png", "");
  pkg->Update();
  bool ok = false;
  EXPECT_EQ(depot().GetFinishRequest(ok), id);
  engine::ScopedLogCapture cap;
  EXPECT_FALSE(depot().GetTexture2D("ui/broken.png"));
  EXPECT_FALSE(depot().GetAsset(kRoot + "ui/broken.png"));
  EXPECT_EQ(Complaints(*cap), 0u);
}

TEST_F(DepotManagerTest, ALoadReleasedBeforeItFinishesQueuesNothing) {
  Put<engine::Texture2D>("ui/a.png");
  const int32_t id = depot().LoadAsync("ui/a.png", "");
  // Fetched before the release, because afterwards the package no longer lists the handle.
  auto h = pkg->Live(kRoot + "ui/a.png");
  depot().ReleaseAsyncAsset(id);
  ASSERT_TRUE(h->completed) << "the package still holds the manager's completion";
  // Finished and reported by hand, since HandPackage::Update skips a handle with no references.
  // The manager's completion itself has to notice that the request is gone.
  h->Finish(nullptr);
  h->completed(*h);  // a package that reports it anyway
  bool ok = true;
  EXPECT_EQ(depot().GetFinishRequest(ok), 0);
  EXPECT_FALSE(ok);
}

// The package returns no handle at all here, unlike a null entry, whose handle finishes empty.
// LoadAsync answers with id 0 and its own message, while Load and LoadScript share theirs.
TEST_F(DepotManagerTest, PackageWithoutTheAsset) {
  engine::ScopedLogCapture cap;
  EXPECT_EQ(depot().LoadAsync("ui/none.png", ""), 0);
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "depot: load async asset is null paths: " + kRoot + "ui/none.png"));
  EXPECT_FALSE(depot().Load("ui/none.png", nullptr));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "load asset fail name: " + kRoot + "ui/none.png"));
  EXPECT_FALSE(depot().LoadScript("Assets/AssetPackage/lua/none.bytes"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "load asset fail name: Assets/AssetPackage/lua/none.bytes"));
  EXPECT_EQ(pkg->asked.back(), "Assets/AssetPackage/lua/none.bytes") << "no root added to script archives";
}

// With parsing on, the last "_desc" is cut off to get the folder name: bag_desc gives
// layout/bag/bag_desc.asset, and a_desc_desc gives the folder a_desc. With parsing off the name is
// simply appended to the root. A name without the suffix, such as bag, logs a path error and ends
// up looking for the bare root.
TEST_F(DepotManagerTest, LayoutDescriptorPaths) {
  struct Case {
    std::string name;
    bool needParse;
    std::string looksUp;
    bool layoutError;
  };
  const Case cases[] = {
      {"bag_desc", true, "Assets/AssetPackage/layout/bag/bag_desc.asset", false},
      {"bag_desc", false, "Assets/AssetPackage/bag_desc", false},
      {"a_desc_desc", true, "Assets/AssetPackage/layout/a_desc/a_desc_desc.asset", false},
      {"initloadingpanel_desc", true, "Assets/AssetPackage/layout/initloadingpanel/initloadingpanel_desc.asset", false},
      {"bag", true, "Assets/AssetPackage/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::ScopedLogCapture cap;
    EXPECT_FALSE(depot().GetUIPrefabDesc(c.name, c.needParse));
    const std::string miss = "depot: Call GetUIPrefabDesc Not Find asset_name: " + c.looksUp;
    bool exact = false;
    // Compared whole rather than with Contains: the text expected for bag stops at the root and
    // would also be found inside a message that names a longer path.
    for (const auto& e : cap->Entries()) exact |= e.level == LogLevel::Warning && e.text == miss;
    EXPECT_TRUE(exact);
    EXPECT_EQ(cap->Contains(LogLevel::Error, "获取Layout路径错误 paths:" + c.name), c.layoutError);
  }
  auto desc = Put<UIPrefabDesc>("layout/bag/bag_desc.asset");
  const int32_t id = depot().LoadUILayoutAsync("bag_desc");
  EXPECT_EQ(pkg->asked.back(), "Assets/AssetPackage/layout/bag/bag_desc.asset");
  pkg->Update();
  EXPECT_EQ(depot().GetUIPrefabDesc("bag_desc", true), desc);
  // Without the second argument the name counts as a path relative to the root.
  EXPECT_EQ(depot().GetUIPrefabDesc("layout/bag/bag_desc.asset"), desc);
  depot().ReleaseAsyncAsset(id);
  EXPECT_FALSE(depot().GetUIPrefabDesc("bag_desc", true));
}

TEST_F(DepotManagerTest, AtlasDescriptorAndItsSprites) {
  {
    engine::ScopedLogCapture cap;
    EXPECT_FALSE(depot().GetSprite("ui/bag", "icon"));
    EXPECT_TRUE(cap->Contains(LogLevel::Error,
                              "depot: Call GetUIAtlasDesc Not Find asset_name: Assets/AssetPackage/ui/bag/ui_atlas_desc.asset"));
  }
  auto atlas = Put<UIAtlasDesc>("ui/bag/ui_atlas_desc.asset");
  auto icon = std::make_shared<engine::Sprite>();
  icon->SetName("icon");
  auto frame = std::make_shared<engine::Sprite>();
  frame->SetName("frame");
  atlas->mSpriteList = {nullptr, icon, frame};  // an empty entry first
  depot().LoadAsync("ui/bag/ui_atlas_desc.asset", "");
  pkg->Update();
  EXPECT_EQ(depot().GetUIAtlasDesc("ui/bag"), atlas);
  EXPECT_EQ(depot().GetSprite("ui/bag", "icon"), icon);
  EXPECT_EQ(depot().GetSprite("ui/bag", "frame"), frame);
  // Sprite names are matched case-sensitively, and an unknown one gives null.
  EXPECT_EQ(depot().GetSprite("ui/bag", "Icon"), nullptr);
}

TEST_F(DepotManagerTest, PendingAtlasUnderThePreloadListIsCompletedSynchronously) {
  SetPreload(R"(["Assets/AssetPackage/ui/"])");
  auto atlas = Put<UIAtlasDesc>("ui/bag/ui_atlas_desc.asset");
  Put<UIPrefabDesc>("layout/bag/bag_desc.asset");
  depot().LoadAsync("ui/bag/ui_atlas_desc.asset", "");
  // No Update has run, so the request is still pending. The path contains the preload entry, and
  // the getter therefore loads it synchronously, which finishes the same handle.
  EXPECT_EQ(depot().GetUIAtlasDesc("ui/bag"), atlas);
  // Other getters leave a pending asset alone, even under the preload list.
  depot().LoadAsync("layout/bag/bag_desc.asset", "");
  SetPreload(R"([""])");
  EXPECT_FALSE(depot().GetUIPrefabDesc("bag_desc", true));
}

TEST_F(DepotManagerTest, PreloadListMatchesAnySubstringAndRegistersOnFirstLookup) {
  auto tex = Put<engine::Texture2D>("ui/common/bg.png");
  Put<engine::Texture2D>("world/tree.png");
  {
    engine::ScopedLogCapture cap;  // nothing configured: nothing counts as preloaded
    EXPECT_FALSE(depot().GetTexture2D("ui/common/bg.png"));
    EXPECT_TRUE(cap->Contains(LogLevel::Error,
                              "depot: Call GetTexture2D Not Find asset_name: Assets/AssetPackage/ui/common/bg.png"));
  }
  SetPreload(R"(["common/"])");
  const size_t before = pkg->asked.size();
  EXPECT_EQ(depot().GetTexture2D("ui/common/bg.png"), tex);
  EXPECT_EQ(depot().GetTexture2D("ui/common/bg.png"), tex);
  // The first lookup loads and registers; the second adds no request to `asked`.
  EXPECT_EQ(pkg->asked.size(), before + 1) << "loaded once, then answered from the registry";
  auto h = depot().GetAsset(kRoot + "ui/common/bg.png");
  ASSERT_TRUE(h);
  EXPECT_GT(h->asset_id, 0);
  // The preload holds this one reference. Neither the two GetTexture2D calls nor GetAsset added
  // another.
  EXPECT_EQ(h->refCount(), 1);
  // An asynchronous request afterwards shares the preload's id and is queued at once.
  EXPECT_EQ(depot().LoadAsync("ui/common/bg.png", ""), h->asset_id);
  bool ok = false;
  EXPECT_EQ(depot().GetFinishRequest(ok), h->asset_id);

  {
    engine::ScopedLogCapture cap;
    // The texture is in the package, but no preload entry matches its path, so the getter does not
    // try to load it and reports it missing.
    EXPECT_FALSE(depot().GetTexture2D("world/tree.png"));
    EXPECT_TRUE(cap->Contains(LogLevel::Error, "asset_name: Assets/AssetPackage/world/tree.png"));
    EXPECT_FALSE(depot().GetTexture2D("ui/Common/bg2.png")) << "case-sensitive match";
  }
  SetPreload(R"(["nothing/here", ""])");
  EXPECT_TRUE(depot().GetTexture2D("world/tree.png")) << "an empty entry covers every path";
}

// An asset that is registered and loaded but of another kind gives null without a message. The
// "Not Find" message is kept for paths that are not registered.
TEST_F(DepotManagerTest, KindsMustMatchAndAMismatchIsSilent) {
  auto tex = Put<engine::Texture2D>("ui/a.png");
  auto atlas = Put<UIAtlasDesc>("ui/x/ui_atlas_desc.asset");
  depot().LoadAsync("ui/a.png", "");
  depot().LoadAsync("ui/x/ui_atlas_desc.asset", "");
  pkg->Update();
  engine::ScopedLogCapture cap;
  EXPECT_FALSE(depot().GetGameObject("ui/a.png"));
  EXPECT_FALSE(depot().GetMesh("ui/a.png"));
  EXPECT_FALSE(depot().GetFont("ui/a.png"));
  EXPECT_FALSE(depot().GetUIPrefabDesc("ui/x/ui_atlas_desc.asset"));
  EXPECT_EQ(depot().GetAssetObjWithType<engine::Texture2D>("ui/a.png"), tex);
  // Descriptor classes accept derived classes; engine kinds only themselves.
  EXPECT_EQ(depot().GetAssetObjWithType<engine::DescriptorAsset>("ui/x/ui_atlas_desc.asset"), atlas);
  // Texture2D can be stored as an Object, yet asking for the base kind is refused.
  EXPECT_FALSE(depot().GetAssetObjWithType<engine::Object>("ui/a.png"));
  EXPECT_EQ(Complaints(*cap), 0u);
}

TEST_F(DepotManagerTest, EmptyNamesGiveNothingWithoutAMessage) {
  SetPreload(R"([""])");
  engine::ScopedLogCapture cap;
  EXPECT_FALSE(depot().GetTexture2D(""));
  EXPECT_FALSE(depot().GetUIAtlasDesc(""));
  EXPECT_FALSE(depot().GetUIPrefabDesc("", true));
  EXPECT_FALSE(depot().GetMaterial(""));
  EXPECT_FALSE(depot().GetAsset(""));
  EXPECT_EQ(Complaints(*cap), 0u);
  // Nothing reached the package, so an empty name is turned away before the preload list could
  // cause a load.
  EXPECT_TRUE(pkg->asked.empty());
}

TEST_F(DepotManagerTest, ReleaseByPathIsExactAndUnknownPathsAreIgnored) {
  Put<engine::Texture2D>("UI/A.png");
  const int32_t id = depot().LoadAsync("UI/A.png", "");
  auto h = pkg->Live(kRoot + "UI/A.png");
  engine::ScopedLogCapture cap;
  // Differs from the registered path only in case, which is enough to miss it.
  depot().ReleaseAsyncAsset(std::string("Assets/AssetPackage/ui/a.png"));
  depot().ReleaseAsyncAsset(std::string("UI/A.png"));  // relative: not a registered path either
  EXPECT_EQ(h->refCount(), 1);
  EXPECT_EQ(h->asset_id, id);
  EXPECT_EQ(Complaints(*cap), 0u);
  depot().ReleaseAsyncAsset(kRoot + "UI/A.png");
  EXPECT_EQ(h->asset_id, 0);
}

TEST_F(DepotManagerTest, GetAssetTakesTheFullPath) {
  Put<engine::Texture2D>("ui/a.png");
  depot().LoadAsync("ui/a.png", "");
  pkg->Update();
  engine::ScopedLogCapture cap;
  // The name is looked up as given; the typed getters would have put the root in front.
  EXPECT_FALSE(depot().GetAsset("ui/a.png"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "depot: Call GetAsset Not Find asset_name: ui/a.png"));
  auto h = depot().GetAsset(kRoot + "ui/a.png");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->path(), kRoot + "ui/a.png");
}

// Unlike GetTexture2D, which answers from the registry, GetMaterial goes through a load each time.
// Two calls leave two references, and nothing in this test gives them back.
TEST_F(DepotManagerTest, GetMaterialLoadsOnEveryCallAndKeepsItsReference) {
  auto mat = Put<engine::Material>("default/mat_ui_default.mat");
  pkg->contents[kRoot + "default/broken.mat"] = nullptr;
  EXPECT_EQ(depot().GetMaterial("default/mat_ui_default.mat"), mat);
  EXPECT_EQ(depot().GetMaterial("default/mat_ui_default.mat"), mat);
  EXPECT_EQ(pkg->Live(kRoot + "default/mat_ui_default.mat")->refCount(), 2);

  engine::ScopedLogCapture cap;
  EXPECT_FALSE(depot().GetMaterial("default/broken.mat"));
  // This message names the relative path as passed in, while the load's own messages carry the
  // full path.
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "depot: Call GetMaterial Not Find asset_name: default/broken.mat"));
  // Emptied so that the count below covers the shader lookup alone.
  cap->Clear();
  EXPECT_FALSE(depot().GetShaderDesc("shader/none/shader_desc.asset"));
  EXPECT_TRUE(cap->Contains(LogLevel::Error, "load asset fail name: " + kRoot + "shader/none/shader_desc.asset"));
  EXPECT_EQ(Complaints(*cap), 1u) << "the load's message only";
  EXPECT_FALSE(depot().GetShaderDesc("default/mat_ui_default.mat")) << "a material is no shader descriptor";
}

TEST_F(DepotManagerTest, DestroyedAssetCountsAsAbsent) {
  auto tex = Put<engine::Texture2D>("ui/a.png");
  depot().LoadAsync("ui/a.png", "");
  pkg->Update();
  // The test and the package's contents still hold the pointer, so the memory stays valid and the
  // path stays registered; only the object's destroyed state makes the getter return nothing.
  engine::Object::DestroyImmediate(tex.get());
  engine::ScopedLogCapture cap;
  EXPECT_FALSE(depot().GetTexture2D("ui/a.png"));
  EXPECT_EQ(Complaints(*cap), 0u);
}

// Scripts reach the manager through its registration in the bind lists.
class DepotManagerLuaTest : public DepotManagerTest {
 protected:
  // The base runs first so that the package is installed before any script asks for the manager.
  // The sink is set before Init, and its text is added to the assertion output. Each chunk in
  // these tests relies on the global `depot` defined here.
  void SetUp() override {
    DepotManagerTest::SetUp();
    engine::lua::SetErrorSink([this](const std::string& e) { luaErrors += e + "\n"; });
    lua.Init(nullptr, nullptr, false);
    ASSERT_TRUE(lua.DoString("depot = OrvanClient.DepotManager.GetInstance()")) << luaErrors;
  }
  // The sink captures this fixture, so it must not stay installed after the test.
  void TearDown() override { engine::lua::SetErrorSink(nullptr); }
  // Runs a chunk that returns one value and gives it as text.
  std::string Lua(const std::string& chunk) {
    if (!lua.DoString(chunk, "=test", 1)) return "error: " + luaErrors;
    // luaL_tolstring leaves the chunk's result in place and pushes its text on top, hence the two
    // pops. The text is copied into `out` before that, since Lua may free it once it is off the
    // stack. nil and booleans come out as "nil", "true" and "false".
    std::string out = luaL_tolstring(lua.L(), -1, nullptr);
    lua_pop(lua.L(), 2);
    return out;
  }

  // GetFinishRequest as scripts see it: "id success".
  std::string Finish() { return Lua("local id, ok = depot:GetFinishRequest() return id .. ' ' .. tostring(ok)"); }

  // As a member of the derived fixture it is destroyed before the base's scope, so the script
  // state closes while the scope still exists.
  engine::lua::LuaServer lua;
  std::string luaErrors;
};

TEST_F(DepotManagerLuaTest, LoadsIdsAndTheFinishedQueue) {
  Put<engine::Texture2D>("ui/a.png", "a");
  Put<engine::Texture2D>("ui/b.png", "b");
  EXPECT_EQ(Lua("idA = depot:LoadAsync('ui/a.png', '') return idA"), "1");
  // A script's callback receives the id and the loaded object itself, where a C++ callback gets
  // the handle.
  EXPECT_EQ(Lua("idB = depot:LoadAsync('ui/b.png', '', function(id, obj) seen = id .. ' ' .. obj.name end) return idB"),
            "2");
  EXPECT_EQ(Finish(), "0 false");
  pkg->Update();
  EXPECT_EQ(Lua("return seen"), "2 b");
  EXPECT_EQ(Finish(), "1 true");
  EXPECT_EQ(Finish(), "2 true");
  EXPECT_EQ(Lua("return depot:GetTexture2D('ui/a.png').name"), "a");
  EXPECT_EQ(Lua("return depot:GetGameObject('ui/a.png')"), "nil");
  EXPECT_EQ(Lua("return depot:Load('ui/b.png', Engine.Texture2D).name"), "b");

  // The binding accepts either form, an id or a full path.
  Lua("depot:ReleaseAsyncAsset(idA) depot:ReleaseAsyncAsset('Assets/AssetPackage/ui/b.png') return 0");
  EXPECT_EQ(pkg->Live(kRoot + "ui/a.png"), nullptr);
  // b had two references, one from LoadAsync and one from Load, and the release took away one. a
  // had a single reference, so its handle is gone and the request below gets the new id 3 rather
  // than 1.
  EXPECT_EQ(pkg->Live(kRoot + "ui/b.png")->refCount(), 1) << "the synchronous Load keeps its own";
  EXPECT_EQ(Lua("return depot:LoadAsync('ui/a.png', '')"), "3");
}

TEST_F(DepotManagerLuaTest, DescriptorGettersAndSprites) {
  auto atlas = Put<UIAtlasDesc>("ui/bag/ui_atlas_desc.asset");
  auto icon = std::make_shared<engine::Sprite>();
  icon->SetName("icon");
  atlas->mSpriteList = {icon};
  Put<UIPrefabDesc>("layout/bag/bag_desc.asset", "bag_desc");
  // Both requests are made in one chunk, and the single Update that follows finishes them
  // together.
  Lua("depot:LoadAsync('ui/bag/ui_atlas_desc.asset', '') return depot:LoadUILayoutAsync('bag_desc')");
  pkg->Update();
  EXPECT_EQ(Lua("return depot:GetSprite('ui/bag', 'icon').name"), "icon");
  EXPECT_EQ(Lua("return depot:GetSprite('ui/bag', 'none')"), "nil");
  EXPECT_EQ(Lua("return depot:GetUIPrefabDesc('bag_desc', true).name"), "bag_desc");
  EXPECT_EQ(Lua("return depot:GetUIPrefabDesc('layout/bag/bag_desc.asset').name"), "bag_desc");
  EXPECT_EQ(Lua("return depot:GetUIAtlasDesc('ui/bag') ~= nil"), "true");
}

TEST_F(DepotManagerLuaTest, AbsentNamesGiveNothingSilentlyAndAnAbsentRootIsTheRoot) {
  SetPreload(R"([""])");
  Put<engine::Texture2D>("ui/a.png", "a");
  engine::ScopedLogCapture cap;
  // The binding must turn nil into an absent name for each of these getters. A raised error would
  // come back as text starting with "error: " and fail the comparison with "nil".
  for (const char* getter : {"GetGameObject", "GetTexture2D", "GetMesh", "GetNavMeshData", "GetAudioClipAsset",
                             "GetAnimatorController", "GetModelPrefabDesc", "GetParticlePrefabDesc", "GetMapDesc",
                             "GetUIPrefabDesc", "GetUIAtlasDesc", "GetFont", "GetMaterial", "GetShaderDesc"})
    EXPECT_EQ(Lua(std::string("return depot:") + getter + "(nil)"), "nil") << getter;
  EXPECT_EQ(Lua("return depot:GetSprite(nil, nil)"), "nil");
  EXPECT_EQ(Complaints(*cap), 0u);
  EXPECT_TRUE(pkg->asked.empty());

  // nil for the root, with and without a callback, and the root left out.
  EXPECT_EQ(Lua("return depot:LoadAsync('ui/a.png', nil)"), "1");
  // All three forms resolve to the same path and therefore share id 1.
  EXPECT_EQ(Lua("return depot:LoadAsync('ui/a.png')"), "1");
  EXPECT_EQ(Lua("return depot:LoadAsync('ui/a.png', nil, function() end)"), "1");
  // No Update has run, so the asset is still pending; the synchronous Load finishes it and returns
  // the object at once.
  EXPECT_EQ(Lua("return depot:Load('ui/a.png', Engine.Texture2D, nil).name"), "a");
  EXPECT_TRUE(luaErrors.empty()) << luaErrors;
}

TEST_F(DepotManagerLuaTest, ScriptsSetTheDefaultAssetsAndTheConfigurationKeepsThem) {
  Put<engine::Font>("fonts/big.ttf", "big");
  Put<engine::AnimatorController>("anim/hero.controller", "hero");
  auto atlas = Put<UIAtlasDesc>("ui/bag/ui_atlas_desc.asset");
  auto icon = std::make_shared<engine::Sprite>();
  icon->SetName("icon");
  atlas->mSpriteList = {icon};
  Put<engine::Texture2D>("ui/a.png", "a");
  // One request each in this order gives the ids 1 to 4, which the release loop further down
  // counts on.
  for (const char* path : {"fonts/big.ttf", "anim/hero.controller", "ui/bag/ui_atlas_desc.asset", "ui/a.png"})
    Lua(std::string("return depot:LoadAsync('") + path + "', '')");
  pkg->Update();
  ASSERT_EQ(Lua(R"(
    local C = OrvanClient.GameConfig
    C.DefaultFont = depot:GetFont('fonts/big.ttf')
    C.DefaultAnimatorController = depot:GetAnimatorController('anim/hero.controller')
    C.DefaultSprite = depot:GetSprite('ui/bag', 'icon')
    return C.DefaultFont.name .. ' ' .. C.DefaultAnimatorController.name .. ' ' .. C.DefaultSprite.name
  )"),
            "big hero icon");
  // The C++ side sees the very object the script assigned, not a copy.
  EXPECT_EQ(GameConfig::DefaultSprite, icon);
  // The wrong kind is refused.
  EXPECT_NE(Lua("OrvanClient.GameConfig.DefaultFont = depot:GetTexture2D('ui/a.png') return 0").find("bad argument"),
            std::string::npos);
  // What the configuration holds outlives the depot's and the package's references.
  std::weak_ptr<engine::Object> font = pkg->contents[kRoot + "fonts/big.ttf"];
  pkg->contents.clear();
  // The atlas goes as well as the local pointer, because its mSpriteList also owns the icon.
  atlas.reset();
  icon.reset();
  Lua("for id = 1, 4 do depot:ReleaseAsyncAsset(id) end return 0");
  EXPECT_EQ(pkg->Live(kRoot + "fonts/big.ttf"), nullptr);
  // The package's contents and handle are gone by now, so the font is alive only through the
  // configuration.
  ASSERT_FALSE(font.expired());
  EXPECT_EQ(Lua("return OrvanClient.GameConfig.DefaultFont.name .. ' ' .. OrvanClient.GameConfig.DefaultSprite.name"),
            "big icon");

  // nil clears.
  EXPECT_EQ(Lua("OrvanClient.GameConfig.DefaultFont = nil return OrvanClient.GameConfig.DefaultFont"), "nil");
  // Assigning nil dropped the last owner, and the object was freed with it.
  EXPECT_TRUE(font.expired());
  // The configuration is static, so without this the sprite and the animator controller would
  // carry over into later tests.
  GameConfig::Reset();
}

}  // namespace
}  // namespace OrvanClient

// The package's two-stage loads over a source tree (simulation mode): first stage on the workers,
// objects made and completions raised in Update(), in request order, within the frame budget.
#include "engine/assets/bundle_package.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/assets/asset_kinds.h"
#include "engine/core/log.h"
#include "engine/core/testing/scoped_temp_dir.h"

namespace engine {
namespace {

// A kind whose parse stage waits while its file's text is "wait" and the gate is shut, so a test
// decides which loads are still on a worker.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  void Set(bool o) {
    {
      std::lock_guard lock(m);
      open = o;
    }
    cv.notify_all();
  }
} gate;

class GatedAsset : public Object {
  ORVAN_TYPE(GatedAsset)
 public:
  std::string text;
  std::thread::id parsedOn, createdOn;
  static int unloads;
};
int GatedAsset::unloads = 0;
ORVAN_DEFINE_TYPE(GatedAsset, Object, "Test.GatedAsset", [](auto&) {})

struct GatedParsed {
  std::string text;
  std::thread::id on;
};

const AssetKindRegistration kGated([] {
  AssetKind k = TwoStageAssetKind<GatedParsed>(
      "gated test asset", {".gated"},
      [](const LoadRequest& r) -> std::optional<GatedParsed> {
        if (r.bytes == "bad") {
          r.error = "a bad gated asset";
          return std::nullopt;
        }
        if (r.bytes == "wait") {
          std::unique_lock lock(gate.m);
          gate.cv.wait(lock, [] { return gate.open; });
        }
        return GatedParsed{std::string(r.bytes), std::this_thread::get_id()};
      },
      [](GatedParsed& p, const LoadRequest&) -> std::shared_ptr<Object> {
        auto o = std::make_shared<GatedAsset>();
        o->text = p.text;
        o->parsedOn = p.on;
        o->createdOn = std::this_thread::get_id();
        return o;
      });
  k.unload = [](Object&) { ++GatedAsset::unloads; };
  return k;
}());

class BundlePackageLoads : public ::testing::Test {
 protected:
  void SetUp() override {
    gate.Set(true);
    pkg.SetSimulationMode(true);
    pkg.SetSourceRoot(src.path().string());
    pkg.loadThreads = 3;
  }
  void TearDown() override { gate.Set(true); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = "Assets/AssetPackage/" + name;
    std::filesystem::create_directories((src / path).parent_path());
    std::ofstream(src / path, std::ios::binary) << text;
    return path;
  }
  // Updates until nothing asynchronous is left, or ten seconds.
  int Settle() {
    int frames = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         pkg.pendingLoads() > 0 && std::chrono::steady_clock::now() < until; ++frames) {
      pkg.Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return frames;
  }
  static GatedAsset* Of(const std::shared_ptr<AssetHandle>& h) { return dynamic_cast<GatedAsset*>(h->asset().get()); }

  ScopedTempDir src{"orvan-package-src"};
  BundlePackage pkg;
};

TEST_F(BundlePackageLoads, FirstStageOnAWorkerObjectsOnTheMainThreadCompletionsInRequestOrder) {
  std::string slow = Write("slow.gated", "wait"), fast = Write("fast.gated", "quick"), bad = Write("bad.gated", "bad");
  gate.Set(false);
  std::vector<std::string> order;
  auto a = pkg.LoadAssetAsync(slow);
  auto b = pkg.LoadAssetAsync(fast);
  auto c = pkg.LoadAssetAsync(bad);
  ASSERT_TRUE(a && b && c);
  a->completed = [&](AssetHandle&) { order.push_back("slow"); };
  b->completed = [&](AssetHandle&) { order.push_back("fast"); };
  c->completed = [&](AssetHandle& h) { order.push_back("bad: " + h.error()); };

  // The fast one is made while the slow one waits on its worker, but reports only after it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !(b->isDone() && c->isDone()) && std::chrono::steady_clock::now() < until;)
    pkg.Update();
  ASSERT_TRUE(b->isDone() && c->isDone());
  EXPECT_FALSE(a->isDone());
  EXPECT_TRUE(order.empty());
  ASSERT_TRUE(Of(b));
  EXPECT_NE(Of(b)->parsedOn, std::this_thread::get_id());
  EXPECT_EQ(Of(b)->createdOn, std::this_thread::get_id());

  gate.Set(true);
  Settle();
  EXPECT_EQ(order, (std::vector<std::string>{"slow", "fast", "bad: a bad gated asset"}));
  EXPECT_EQ(Of(a)->text, "wait");
  EXPECT_FALSE(c->asset());
}

TEST_F(BundlePackageLoads, ASynchronousLoadTakesOverOrWaitsForTheWorkerAndTheCallbackStaysDue) {
  std::string slow = Write("slow.gated", "wait");
  std::vector<std::string> queued;
  for (int i = 0; i < 6; ++i) queued.push_back(Write("q" + std::to_string(i) + ".gated", "q"));
  gate.Set(false);
  auto a = pkg.LoadAssetAsync(slow);
  std::vector<std::shared_ptr<AssetHandle>> later;
  for (auto& q : queued) later.push_back(pkg.LoadAssetAsync(q));
  bool called = false;
  later.back()->completed = [&](AssetHandle&) { called = true; };
  // the last is queued behind the busy workers or already done there: either way it is made now
  auto now = pkg.LoadAsset(queued.back());
  EXPECT_EQ(now, later.back());
  ASSERT_TRUE(Of(now));
  EXPECT_EQ(Of(now)->createdOn, std::this_thread::get_id());
  EXPECT_FALSE(called);

  // one held by a worker: the synchronous load waits for it
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.Set(true);
  });
  auto waited = pkg.LoadAsset(slow);
  opener.join();
  EXPECT_EQ(waited, a);
  ASSERT_TRUE(Of(waited));
  Settle();
  EXPECT_TRUE(called);
}

TEST_F(BundlePackageLoads, EachUpdateSpendsItsBudgetButMakesAtLeastOneObject) {
  std::vector<std::shared_ptr<AssetHandle>> hs;
  for (int i = 0; i < 5; ++i) hs.push_back(pkg.LoadAssetAsync(Write("b" + std::to_string(i) + ".gated", "x")));
  pkg.frameBudgetMs = 0;
  auto doneCount = [&] { return static_cast<int>(std::count_if(hs.begin(), hs.end(), [](auto& h) { return h->isDone(); })); };
  int updates = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       doneCount() < 5 && std::chrono::steady_clock::now() < until;) {
    int before = doneCount();
    pkg.Update();
    if (doneCount() > before) ++updates;
    EXPECT_LE(doneCount() - before, 1);
  }
  EXPECT_EQ(doneCount(), 5);
  EXPECT_EQ(updates, 5);
  pkg.Update();
  EXPECT_EQ(pkg.pendingLoads(), 0u);
}

TEST_F(BundlePackageLoads, ReleasedBeforeItFinishesNothingReportsAndTheUnloadHookRunsOnceLoaded) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) paths.push_back(Write("r" + std::to_string(i) + ".gated", "r" + std::to_string(i)));
  int calls = 0;
  std::vector<std::shared_ptr<AssetHandle>> kept;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto h = pkg.LoadAssetAsync(paths[i]);
    h->completed = [&](AssetHandle&) { ++calls; };
    if (i % 2)
      h->Release();  // gone at once, whatever its worker is doing
    else
      kept.push_back(h);
  }
  Settle();
  EXPECT_EQ(calls, 20);
  const int before = GatedAsset::unloads;
  for (auto& h : kept) {
    ASSERT_TRUE(Of(h));
    h->Release();
    EXPECT_FALSE(h->asset());
  }
  EXPECT_EQ(GatedAsset::unloads - before, 20);
  // a path released and asked for again loads anew
  auto again = pkg.LoadAssetAsync(paths[1]);
  Settle();
  ASSERT_TRUE(Of(again));
  EXPECT_EQ(Of(again)->text, "r1");
}

}  // namespace
}  // namespace engine

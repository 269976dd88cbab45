// The asset manager over the real bundle package in simulation mode: assets are files of a
// temporary source tree, loaded through the package's loaders.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "engine/assets/bundle_package.h"
#include "engine/core/log.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/render/texture.h"
#include "host/assets/depot_manager.h"
#include "host/assets/testing/depot_test_support.h"
#include "host/assets/ui_desc.h"

namespace OrvanClient {
namespace {

using engine::LogLevel;

// Each test gets a fresh BundlePackage over a small source tree: one 4x2 image, an atlas that cuts
// a 2x2 sprite named icon out of it, and a layout descriptor. The scope takes over the package;
// pkg is a borrowed pointer used to drive Update by hand.
class DepotOnPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Write("ui/bag/bag.png", Png(4, 2));
    Write("ui/bag/ui_atlas_desc.asset", R"({"type": "OrvanClient.UIAtlasDesc", "fields": {
        "mSpriteList": [{"texture": "Assets/AssetPackage/ui/bag/bag.png", "rect": [0, 0, 2, 2], "name": "icon"}],
        "mTextureList": ["Assets/AssetPackage/ui/bag/bag.png"]}})");
    Write("layout/bag/bag_desc.asset",
          R"({"type": "OrvanClient.UIPrefabDesc", "fields": {"mAtlasBundleList": ["ui/bag.ab"]}})");
    pkg = scope.Install(std::make_unique<engine::BundlePackage>());
    pkg->SetSimulationMode(true);
    pkg->SetSourceRoot(src.path().string());
  }

  void Write(const std::string& relative, const std::string& bytes) {
    // The tree mirrors the asset paths, so ui/bag/bag.png lands in Assets/AssetPackage/ui/bag
    // below the source root. The directories come first because an ofstream does not create them.
    // The temporary stream closes at the end of its statement, so the file is complete when Write
    // returns.
    auto file = src / ("Assets/AssetPackage/" + relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string Png(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 200);
    std::string out;
    // The encoder may deliver its output in pieces, hence the append. The lambda captures nothing
    // so that it converts to a plain function pointer; the string travels through ctx instead. For
    // 4x2 RGBA pixels the buffer holds 32 bytes and one row takes 16.
    stbi_write_png_to_func([](void* ctx, void* data, int n) { static_cast<std::string*>(ctx)->append((char*)data, n); },
                           &out, w, h, 4, px.data(), w * 4);
    return out;
  }

  DepotManager& depot() { return DepotManager::GetInstance(); }

  DepotTestScope scope;
  engine::ScopedTempDir src{"orvan-depot-src"};
  engine::BundlePackage* pkg = nullptr;
};

TEST_F(DepotOnPackageTest, LayoutLoadsAsynchronouslyIsQueuedOnceAndReleasesToANewId) {
  const int32_t id = depot().LoadUILayoutAsync("bag_desc");
  ASSERT_GT(id, 0);
  bool ok = true;
  EXPECT_EQ(depot().GetFinishRequest(ok), 0) << "the package finishes loads in its update";
  EXPECT_FALSE(ok);
  EXPECT_EQ(depot().LoadUILayoutAsync("bag_desc"), id);

  // read and parsed on the package's workers; finished in one of its updates
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       pkg->pendingLoads() > 0 && std::chrono::steady_clock::now() < until;)
    pkg->Update();
  // The deadline above turns a load that never finishes into a failure here instead of a hang.
  EXPECT_EQ(depot().GetFinishRequest(ok), id);
  EXPECT_TRUE(ok);
  EXPECT_EQ(depot().GetFinishRequest(ok), 0) << "two requests while loading, one entry";
  auto desc = depot().GetUIPrefabDesc("bag_desc", true);
  ASSERT_TRUE(desc);
  EXPECT_EQ(desc->GetDependBundleList(), std::vector<std::string>{"ui/bag.ab"});

  // Two requests for one id need two releases, one by id and one by full path, before the
  // descriptor is gone.
  depot().ReleaseAsyncAsset(id);
  EXPECT_TRUE(depot().GetUIPrefabDesc("bag_desc", true));
  depot().ReleaseAsyncAsset("Assets/AssetPackage/layout/bag/bag_desc.asset");
  engine::ScopedLogCapture cap;
  EXPECT_FALSE(depot().GetUIPrefabDesc("bag_desc", true));
  EXPECT_TRUE(cap->Contains(LogLevel::Warning, "depot: Call GetUIPrefabDesc Not Find asset_name: "
                                               "Assets/AssetPackage/layout/bag/bag_desc.asset"));
  EXPECT_GT(depot().LoadUILayoutAsync("bag_desc"), id);
}

TEST_F(DepotOnPackageTest, SpritesComeFromALoadedOrPreloadedAtlas) {
  {
    engine::ScopedLogCapture cap;
    EXPECT_FALSE(depot().GetSprite("ui/bag", "icon"));
    EXPECT_TRUE(cap->Contains(LogLevel::Error, "depot: Call GetUIAtlasDesc Not Find asset_name: "
                                               "Assets/AssetPackage/ui/bag/ui_atlas_desc.asset"));
  }
  // The entry is contained in the paths of both the descriptor and the image, so the lookups below
  // load them without a LoadAsync.
  scope.SetPreload(R"(["Assets/AssetPackage/ui/bag"])");

  auto icon = depot().GetSprite("ui/bag", "icon");
  ASSERT_TRUE(icon);
  ASSERT_TRUE(icon->texture);
  // 4 is the width of the whole image; the icon's own rect is only 2 wide.
  EXPECT_EQ(icon->texture->width, 4);
  auto page = depot().GetTexture2D("ui/bag/bag.png");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->height, 2);
  EXPECT_FALSE(depot().GetGameObject("ui/bag/bag.png")) << "a texture is no object template";

  // The boot's default sprite is an image file that may already be loaded as a texture.
  auto whole = depot().LoadAsset<engine::Sprite>("ui/bag/bag.png");
  ASSERT_TRUE(whole);
  // The sprite wraps the texture object already handed out, not a second copy, and spans its full
  // width of 4.
  EXPECT_EQ(whole->texture, page);
  EXPECT_EQ(whole->rect.width, 4);
}

}  // namespace
}  // namespace OrvanClient

// The edit loop over a UI atlas of the source tree: a saved picture packs the atlas again, its page
// in use takes the new pixels and the next request for its descriptor gets the new one.
#include "host/app/source_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/assets/bundle_package.h"
#include "engine/assets/testing/memory_assets.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/render/texture.h"
#include "host/assets/ui_desc.h"

namespace OrvanClient {
namespace {

namespace fs = std::filesystem;

std::string Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, 255});
  return engine::testing::PngBytes(w, h, px);
}

class SourceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::EngineLoop::Reset();
    engine::Paths::SetSaveDir((tree / "save").string());
    Write("pack_rules.json", R"({"bundles": [], "scripts": [{"source": "Lua", "asset": "Assets/AssetPackage/lua/lua_main.bytes"}]})");
    Write("Lua/main.lua", "return {}\n");
    Write(kFolder + "/atlas.json", "{}");
    Write(kFolder + "/dot.png", Solid(4, 4, 255, 0, 0));
    Write(kFolder + "/bar.png", Solid(8, 2, 0, 255, 0));
    auto p = std::make_unique<engine::BundlePackage>();
    p->SetSimulationMode(true);
    p->SetSourceRoot(tree.path().string());
    engine::BundlePackage::Install(std::move(p));
  }
  void TearDown() override {
    engine::BundlePackage::Install(nullptr);
    engine::EngineLoop::Reset();
  }
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((tree / rel).parent_path());
    std::ofstream(tree / rel, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::shared_ptr<UIAtlasDesc> Desc() {
    auto h = engine::BundlePackage::Current().LoadAsset(kFolder + "/ui_atlas_desc.asset");
    handles_.push_back(h);
    return h ? std::dynamic_pointer_cast<UIAtlasDesc>(h->asset()) : nullptr;
  }
  // The colour at the middle of a sprite, from the pixels of its page as they are now.
  static std::string ColourOf(const engine::Sprite& s) {
    const auto& tex = *s.texture;
    const int x = int(s.rect.x + s.rect.width / 2), y = int(s.rect.y + s.rect.height / 2);
    const uint8_t* p = tex.pixels.data() + (size_t(y) * tex.width + x) * 4;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  }

  engine::ScopedTempDir tree{"orvan-watch-atlas"};
  const std::string kFolder = "Assets/AssetPackage/ui/icons";
  std::vector<std::shared_ptr<engine::AssetHandle>> handles_;
};

TEST_F(SourceWatchTest, ASavedAtlasPictureReachesThePageInUseAndTheNextDescriptor) {
  auto watch = SourceWatch::Start();
  ASSERT_TRUE(watch);
  auto before = Desc();
  ASSERT_TRUE(before);
  auto dot = before->GetSprite("dot");
  ASSERT_TRUE(dot && dot->texture);
  EXPECT_EQ(ColourOf(*dot), "255,0,0");

  engine::ScopedLogCapture log;
  // The same size: the page keeps its layout and takes the new pixels in place.
  Write(kFolder + "/dot.png", Solid(4, 4, 0, 0, 255));
  fs::last_write_time(tree / kFolder / "dot.png", fs::file_time_type::clock::now() + std::chrono::seconds(2));
  watch->ReloadChanged();
  EXPECT_TRUE(log->Contains("orvan: reloaded " + kFolder + "/icons.png"));
  EXPECT_TRUE(log->Contains("orvan: reloaded " + kFolder + "/ui_atlas_desc.asset"));
  EXPECT_EQ(ColourOf(*dot), "0,0,255");  // the sprite already handed out

  // A bigger picture moves the sprites: the descriptor asked for next has the new places.
  Write(kFolder + "/dot.png", Solid(16, 16, 255, 255, 0));
  watch->ReloadChanged();
  auto after = Desc();
  ASSERT_TRUE(after && after->GetSprite("dot") && after->GetSprite("bar"));
  EXPECT_EQ(after->GetSprite("dot")->rect.width, 16);
  EXPECT_EQ(ColourOf(*after->GetSprite("dot")), "255,255,0");
  EXPECT_EQ(ColourOf(*after->GetSprite("bar")), "0,255,0");
  EXPECT_FALSE(log->Contains(engine::LogLevel::Warning, "was not reloaded"));
}

}  // namespace
}  // namespace OrvanClient

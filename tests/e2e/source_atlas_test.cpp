// The demo run straight from its source tree draws the same login screen as the packed demo: its
// UI atlases are packed at the start of the run as orvan-pack packs them, and a later run takes
// them from the cache in the writable data directory.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "engine/render/backend/opengl/testing/gl_screen_test.h"
#include "process.h"

namespace {

const std::string kDemo = e2e::SourceDir() + "/data/demo-content";

engine::RgbaImage Load(const std::string& path) {
  engine::RgbaImage img;
  int n = 0;
  unsigned char* p = stbi_load(path.c_str(), &img.width, &img.height, &n, 4);
  if (p) img.pixels.assign(p, p + size_t(img.width) * img.height * 4);
  stbi_image_free(p);
  return img;
}

// Pixels farther apart than the rasterizers' rounding, of two pictures of one size.
size_t DifferentPixels(const engine::RgbaImage& a, const engine::RgbaImage& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4)
    for (size_t c = 0; c < 4; ++c)
      if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > engine::testing::kImageTolerance) {
        ++n;
        break;
      }
  return n;
}

TEST(SourceAtlases, TheDemoFromItsSourceTreeDrawsTheLoginSpritesOfThePackedDemo) {
  const std::string dir = e2e::TempDir("source-atlas");
  const std::vector<std::string> shot = {"--headless", "--fixed-step", "0.02", "--seconds", "2"};
  auto run = [&](const std::string& data, const std::string& save, std::vector<std::string> extra) {
    std::vector<std::string> argv{e2e::Tool("orvan"), "run", "--data", data, "--source", kDemo, "--save", save};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return e2e::Run(argv, 120);
  };
  std::vector<std::string> simArgs = shot, packedArgs = shot;
  simArgs.insert(simArgs.end(), {"--screenshot", dir + "/source.png"});
  auto sim = run(kDemo + "/data", dir + "/save", simArgs);
  if (sim.out.find("the gl renderer cannot start") != std::string::npos)
    GTEST_SKIP() << "no headless OpenGL context here: " << sim.out;
  ASSERT_EQ(sim.exitCode, 0) << sim.out;
  EXPECT_NE(sim.out.find("demo: login shown"), std::string::npos) << sim.out;
  EXPECT_EQ(sim.out.find("atlas_des == null"), std::string::npos) << sim.out;
  EXPECT_NE(sim.out.find("Assets/AssetPackage/ui/login: built the UI atlas as packing does"), std::string::npos)
      << sim.out;

  // The same content packed, its scripts still from the source tree, at the same moment.
  auto key = e2e::Run({e2e::Tool("orvan-pack"), "keygen", dir + "/sign.pem", dir + "/sign.pub"});
  ASSERT_EQ(key.exitCode, 0) << key.out;
  auto pack = e2e::Run({e2e::Tool("orvan-pack"), "build", kDemo, dir + "/out", "--key", dir + "/sign.pem"}, 120);
  ASSERT_EQ(pack.exitCode, 0) << pack.out;
  packedArgs.insert(packedArgs.end(), {"--screenshot", dir + "/packed.png"});
  auto packed = run(dir + "/out/data", dir + "/packed-save", packedArgs);
  ASSERT_EQ(packed.exitCode, 0) << packed.out;

  const engine::RgbaImage a = Load(dir + "/source.png"), b = Load(dir + "/packed.png");
  ASSERT_FALSE(a.pixels.empty());
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_EQ(DifferentPixels(a, b), 0u) << "compare " << dir << "/source.png with " << dir << "/packed.png";

  // A second run of the unchanged tree packs nothing.
  auto again = run(kDemo + "/data", dir + "/save", {"--headless", "--renderer", "recording", "--seconds", "1"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_NE(again.out.find("Assets/AssetPackage/ui/login: the UI atlas built from these sources before is used"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(again.out.find("as packing does"), std::string::npos) << again.out;
}

}  // namespace

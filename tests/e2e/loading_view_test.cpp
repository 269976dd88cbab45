// The boot loading view in the running client, booted in dev mode on the boot content: what it
// shows when the loading state hands over to the scripts and when play starts (read from the
// scene by the fixture's scripts), and its picture against tests/e2e/testdata/boot_loading_view.png,
// taken by the README's command as a new user pastes it.
#include <gtest/gtest.h>
#include <stb_image.h>

#include "doc_blocks.h"
#include "engine/render/backend/opengl/testing/gl_screen_test.h"
#include "process.h"

namespace {

const std::string kReferenceDir = e2e::SourceDir() + "/tests/e2e/testdata";

// The PNG at path against the reference picture of the loading view.
::testing::AssertionResult ShowsTheLoadingView(const std::string& path) {
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!pixels) return ::testing::AssertionFailure() << "no picture at " << path;
  engine::RgbaImage got;
  got.width = w;
  got.height = h;
  got.pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return engine::testing::MatchesReferenceImage(got, kReferenceDir, "boot_loading_view", ORVAN_BINARY_DIR);
}

bool NoOpenGL(const e2e::Result& r) { return r.out.find("the gl renderer cannot start") != std::string::npos; }

TEST(BootLoadingView, ShowsTheConfigurationThenTheResourcesWithAFullBar) {
  const std::string dir = e2e::TempDir("loadingview");
  const std::string data = e2e::PackFixture("loadingview", dir);
  auto r = e2e::Run({e2e::Tool("orvan"), "run", "--data", data, "--save", dir + "/save", "--headless", "--fixed-step",
                     "0.02", "--seconds", "1", "--screenshot", dir + "/shot.png"});
  if (NoOpenGL(r)) GTEST_SKIP() << "no headless OpenGL context here: " << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Init: the scripts are read, the bar has moved a little; Start: the resources are loaded.
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out, "[INFO] OrvanClient LoadingState Enter!\n"
                                          "loadingview: Init: tips=正在读取游戏配置 percent=...% bar=... shown=true\n"
                                          "[INFO] OrvanClient PlayingState Enter!\n"
                                          "loadingview: Start: tips=正在加载游戏资源 percent=100% bar=900.0/900.0 shown=true\n"))
      << r.out;
  EXPECT_EQ(r.out.find("no loading view"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[ERROR] InitModule"), std::string::npos) << r.out;
  EXPECT_TRUE(ShowsTheLoadingView(dir + "/shot.png"));
}

TEST(BootLoadingView, TheReadmeCommandTakesItsPicture) {
  auto blocks = e2e::DocBlocks(e2e::ReadFile(e2e::SourceDir() + "/README.md"));
  const std::string commands = e2e::DocText(blocks, "run", "loadingview");
  ASSERT_NE(commands.find("--screenshot build/boot/loading.png"), std::string::npos) << commands;
  const std::string dir = e2e::CloneLikeDir("loadingview-readme");
  auto r = e2e::RunShell(dir, commands);
  if (NoOpenGL(r)) GTEST_SKIP() << "no headless OpenGL context here: " << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(ShowsTheLoadingView(dir + "/build/boot/loading.png"));
}

}  // namespace

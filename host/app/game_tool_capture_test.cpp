// Capture of render textures into the writable data directory, drawn by the headless OpenGL
// backend and read back from the files written.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <optional>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/lua/lua.h"
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/backend/recording/recording_backend.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {
namespace {

// `channels` is the count stored in the file, while `rgb` holds three bytes a pixel whatever that
// count is.
struct Decoded {
  int w = 0, h = 0, channels = 0;
  std::vector<uint8_t> rgb;
};

// A file that cannot be read gives zero sizes and an empty `rgb`, so tests assert a size before
// they index the pixels.
Decoded Load(const std::string& path) {
  Decoded d;
  if (uint8_t* p = stbi_load(path.c_str(), &d.w, &d.h, &d.channels, 3)) {
    d.rgb.assign(p, p + size_t(d.w) * d.h * 3);
    stbi_image_free(p);
  }
  return d;
}

// Sends captures into a temporary save directory and lets each test pick its renderer: real OpenGL
// where pixels matter, the recording one where only the failure handling does.
class CaptureTest : public engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    engine::Paths::SetSaveDir(save_.path().string());
  }
  void TearDown() override {
    engine::EngineLoop::Reset();
    engine::RenderSystem::Stop();
    EngineTest::TearDown();
  }
  // Returns false instead of skipping by itself, because GTEST_SKIP only leaves the function it
  // stands in; the test body has to do it with `skipWhy_`.
  bool StartGl() {
    std::string why;
    auto gl = engine::GlBackend::Create(&why);
    if (!gl) {
      skipWhy_ = "no headless OpenGL context here: " + why;
      return false;
    }
    engine::Application::SetScreenSize(16, 16);
    engine::RenderSystem::Start(std::move(gl));
    return true;
  }
  // Offscreen cameras clear the texture to the colour, and its bottom row to `bottom` when given.
  static std::shared_ptr<engine::RenderTexture> Drawn(engine::Color color, std::optional<engine::Color> bottom = {}) {
    auto rt = std::make_shared<engine::RenderTexture>(24, 10, 24);
    auto add = [&](engine::Color c, float depth) {
      auto* cam = engine::SceneObject::Create("Offscreen")->AddComponent<engine::Camera>();
      cam->targetTexture = rt;
      cam->clearFlags = engine::Camera::ClearFlags::SolidColor;
      cam->backgroundColor = c;
      // No layer is drawn, so the camera does nothing but clear its rectangle to the colour.
      cam->cullingMask = 0;
      cam->depth = depth;
      return cam;
    };
    add(color, 0);
    // A tenth of the 10-pixel height is exactly one row. The greater depth makes this camera clear
    // after the first one; otherwise the full clear would wipe the row out.
    if (bottom) add(*bottom, 1)->rect = {0, 0, 1, 0.1f};
    // The cameras clear the texture only when a frame is run.
    engine::EngineLoop::RunFrame();
    return rt;
  }
  std::string Shots() const { return save_.path().string() + "/screen_shots"; }

  engine::ScopedTempDir save_{"capture"};
  std::string skipWhy_;
};

TEST_F(CaptureTest, PngAndJpgHoldTheTexturesPixelsInRgb) {
  if (!StartGl()) GTEST_SKIP() << skipWhy_;
  auto rt = Drawn({1, 0.5f, 0, 0.25f});  // the alpha is dropped: 24-bit RGB
  std::string png = GameTool::EncodeRenderTextureToPNGInPersistentDataPath(rt.get(), "shot.png");
  EXPECT_EQ(png, Shots() + "/shot.png");
  Decoded d = Load(png);
  ASSERT_EQ(d.w, 24);
  ASSERT_EQ(d.h, 10);
  // Load always asks for three channels, so only this count shows that the file itself has no
  // alpha.
  EXPECT_EQ(d.channels, 3);
  for (size_t i = 0; i < d.rgb.size(); i += 3) {
    ASSERT_EQ(d.rgb[i], 255) << i;
    // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
    ASSERT_NEAR(d.rgb[i + 1], 128, 1) << i;
    ASSERT_EQ(d.rgb[i + 2], 0) << i;
  }
  // JPG at two qualities: lossy, so near the colour, and the lower quality no larger
  std::string hi = GameTool::EncodeRenderTextureToJPGInPersistentDataPath(rt.get(), "hi.jpg", 100);
  // A quality below the range is raised to 1 instead of failing.
  std::string lo = GameTool::EncodeRenderTextureToJPGInPersistentDataPath(rt.get(), "lo.jpg", -5);  // as 1
  ASSERT_EQ(hi, Shots() + "/hi.jpg");
  Decoded j = Load(hi);
  // Also guards the pixel reads below, since a failed load leaves `rgb` empty.
  ASSERT_EQ(j.w, 24);
  EXPECT_NEAR(j.rgb[0], 255, 4);
  EXPECT_NEAR(j.rgb[1], 128, 4);
  EXPECT_NEAR(j.rgb[2], 0, 4);
  EXPECT_LT(std::filesystem::file_size(lo), std::filesystem::file_size(hi));
  // a second capture replaces the file, the image upright: the target's bottom row is the file's last
  auto green = Drawn({0, 1, 0, 1}, engine::Color{0, 0, 1, 1});
  EXPECT_EQ(GameTool::EncodeRenderTextureToPNGInPersistentDataPath(green.get(), "shot.png"), png);
  Decoded g = Load(png);
  ASSERT_EQ(g.h, 10);
  // Rows 0 and 8 must be green and only row 9 blue. An image written upside down would have its
  // blue row at 0.
  for (int y : {0, 8, 9}) {
    const uint8_t* px = &g.rgb[size_t(y) * 24 * 3];
    EXPECT_EQ(px[1], y == 9 ? 0 : 255) << "row " << y;
    EXPECT_EQ(px[2], y == 9 ? 255 : 0) << "row " << y;
  }
}

TEST_F(CaptureTest, EveryFailureGivesTheEmptyTextAndLogsWhy) {
  // Runs with either renderer. Only the last case differs: with OpenGL the missing directory is
  // the reason for the failure, while the recording renderer already has no pixels to give.
  bool gl = StartGl();
  if (!gl) engine::RenderSystem::Start(std::make_unique<engine::RecordingBackend>());
  auto rt = Drawn({1, 1, 1, 1});
  auto depthOnly = std::make_shared<engine::RenderTexture>(8, 8, 24, engine::RenderTextureFormat::Depth);
  auto destroyed = std::make_shared<engine::RenderTexture>(8, 8);
  // The shared pointer keeps the C++ object alive, so the case passes a non-null texture that the
  // engine regards as destroyed. The flush carries the destruction out now, without a frame.
  engine::Object::Destroy(destroyed.get());
  engine::Object::FlushDestroyed();
  struct Case {
    engine::RenderTexture* rt;
    std::string name, logged;  // logged: empty when nothing is
  } cases[] = {
      {nullptr, "a.png", ""},
      {rt.get(), "", ""},
      {depthOnly.get(), "a.png", "depth-only"},
      {destroyed.get(), "a.png", "destroyed"},
      {rt.get(), "no/such/dir/a.png", gl ? "no/such/dir" : "keeps no pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.logged);
    for (bool jpg : {false, true}) {
      // A new capture for each call, so that a message from an earlier case cannot satisfy the
      // checks.
      engine::ScopedLogCapture cap;
      std::string got = jpg ? GameTool::EncodeRenderTextureToJPGInPersistentDataPath(c.rt, c.name, 80)
                            : GameTool::EncodeRenderTextureToPNGInPersistentDataPath(c.rt, c.name);
      EXPECT_EQ(got, "");
      // A null texture or an empty name counts as nothing to do and stays silent; the other cases
      // are errors and name both the function and the reason.
      if (c.logged.empty()) {
        EXPECT_FALSE(cap->Contains(engine::LogLevel::Error, "GameTool")) << "nothing to log";
      } else {
        EXPECT_TRUE(cap->Contains(engine::LogLevel::Error,
                                  jpg ? "EncodeRenderTextureToJPGInPersistentDataPath failed: "
                                      : "EncodeRenderTextureToPNGInPersistentDataPath failed: "));
        EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, c.logged));
      }
    }
  }
  // The recording renderer keeps no pixels: the same rule, whatever this machine has.
  engine::RenderSystem::Start(std::make_unique<engine::RecordingBackend>());
  engine::ScopedLogCapture cap;
  EXPECT_EQ(GameTool::EncodeRenderTextureToPNGInPersistentDataPath(rt.get(), "r.png"), "");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "the recording renderer keeps no pixels to read back"));
  // The refusal comes before anything is written, so no empty file is left behind.
  EXPECT_FALSE(std::filesystem::exists(Shots() + "/r.png"));
}

TEST_F(CaptureTest, ScriptsPassARenderTextureOrNil) {
  engine::RenderSystem::Start(std::make_unique<engine::RecordingBackend>());
  std::string errors;
  // The sink refers to the local `errors`, so it has to be taken out again before the test
  // returns.
  engine::lua::SetErrorSink([&](const std::string& e) { errors += e; });
  engine::lua::LuaServer server;
  server.Init(nullptr, nullptr, true);
  auto rt = std::make_shared<engine::RenderTexture>(8, 8);
  engine::lua::PushSharedObject(server.L(), rt);  // as camera.targetTexture hands it out
  lua_setglobal(server.L(), "rt");
  // Runs the call in Lua and asserts that it gives the empty text. On failure it returns the
  // collected script errors, so that the EXPECT_EQ below prints them.
  auto empty = [&](const std::string& call) {
    if (!server.DoString("assert(OrvanClient.GameTool." + call + " == '')", "=capture", 0)) return errors;
    return std::string("ok");
  };
  engine::ScopedLogCapture cap;
  // From a script, nil for the texture or the name behaves like the null pointer and the empty
  // name in C++: empty text and no log entry.
  EXPECT_EQ(empty("EncodeRenderTextureToPNGInPersistentDataPath(nil, 'a.png')"), "ok");
  EXPECT_EQ(empty("EncodeRenderTextureToJPGInPersistentDataPath(rt, nil, 50)"), "ok");
  EXPECT_FALSE(cap->Contains(engine::LogLevel::Error, "GameTool"));
  // the texture reaches the capture: the recording renderer's answer is logged
  EXPECT_EQ(empty("EncodeRenderTextureToJPGInPersistentDataPath(rt, 'a.jpg', 50)"), "ok");
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error,
                            "EncodeRenderTextureToJPGInPersistentDataPath failed: the recording renderer"));
  // Drops the script's global reference to the texture while the Lua state still exists.
  lua_pushnil(server.L());
  lua_setglobal(server.L(), "rt");
  engine::lua::SetErrorSink(nullptr);
}

}  // namespace
}  // namespace OrvanClient

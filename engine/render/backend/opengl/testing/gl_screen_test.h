#pragma once
// Pictures drawn by the OpenGL backend compared with reference PNGs within a small per-pixel
// tolerance, so that a wrong vertex, colour, UV or state shows. ORVAN_UPDATE_IMAGES=1 writes the
// references anew (look at them before committing them); a picture that differs is written to
// the build folder as <name>.actual.png for inspection.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/backend/opengl/gl_backend.h"
#include "engine/render/render_system.h"
#include "engine/render/shader_state.h"

namespace engine::testing {

inline constexpr int kImageTolerance = 3;  // per channel, of 255: software rasterizers differ in rounding only

// `dir` is the folder of the references (absolute), `name` the picture's name without ".png".
inline ::testing::AssertionResult MatchesReferenceImage(const RgbaImage& got, const std::string& dir,
                                                        const std::string& name, const std::string& outDir) {
  const std::string ref = dir + "/" + name + ".png";
  std::string err;
  if (const char* u = std::getenv("ORVAN_UPDATE_IMAGES"); u && std::string(u) == "1") {
    if (!WritePng(ref, got, &err)) return ::testing::AssertionFailure() << err;
    return ::testing::AssertionSuccess();
  }
  int w = 0, h = 0, n = 0;
  unsigned char* want = stbi_load(ref.c_str(), &w, &h, &n, 4);
  if (!want) return ::testing::AssertionFailure() << "no reference picture " << ref << " (ORVAN_UPDATE_IMAGES=1 writes it)";
  std::vector<uint8_t> expected(want, want + size_t(w) * size_t(h) * 4);
  stbi_image_free(want);
  if (w != got.width || h != got.height)
    return ::testing::AssertionFailure() << name << ": " << got.width << "x" << got.height << " drawn, reference is " << w
                                         << "x" << h;
  int worst = 0, at = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    int d = std::abs(int(expected[i]) - int(got.pixels[i]));
    if (d > worst) worst = d, at = int(i / 4);
  }
  if (worst <= kImageTolerance) return ::testing::AssertionSuccess();
  const std::string out = outDir + "/" + name + ".actual.png";
  WritePng(out, got, &err);
  return ::testing::AssertionFailure() << name << ": pixel (" << at % w << ", " << at / w << " from the top) is off by "
                                       << worst << "; the picture drawn is " << out;
}

}  // namespace engine::testing

namespace engine {

// A fresh engine drawing through the OpenGL backend headless on a screen of the given size; the
// test is skipped where no headless context can be made.
class GlScreenTest : public EngineTest {
 protected:
  GlScreenTest(int width, int height, std::string referenceDir)
      : width_(width), height_(height), referenceDir_(std::move(referenceDir)) {}
  void SetUp() override {
    EngineTest::SetUp();
    std::string why;
    auto gl = GlBackend::Create(&why);
    if (!gl) GTEST_SKIP() << "no headless OpenGL context here: " << why;
    gl_ = gl.get();
    Application::SetScreenSize(width_, height_);
    RenderSystem::Start(std::move(gl));
  }
  void TearDown() override {
    EngineLoop::Reset();
    RenderSystem::Stop();
    ShaderGlobals::Reset();
    EngineTest::TearDown();
  }
  // Runs a frame and compares the screen with <referenceDir>/<name>.png.
  void ExpectScreen(const std::string& name) {
    EngineLoop::RunFrame();
    ASSERT_TRUE(gl_->shaderErrors().empty()) << gl_->shaderErrors().front();
    EXPECT_TRUE(testing::MatchesReferenceImage(gl_->ReadScreen(), referenceDir_, name, ORVAN_BINARY_DIR));
  }

  GlBackend* gl_ = nullptr;

 private:
  int width_, height_;
  std::string referenceDir_;
};

}  // namespace engine

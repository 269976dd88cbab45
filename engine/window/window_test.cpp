// The window on a virtual X server of the test's own: a frame drawn through the OpenGL backend
// shows in the window as the server has it, and what a user does to the window (click, wheel,
// keys, focus, resize, close) reaches the engine's input queue and the application. Where Xvfb
// cannot start, each test says so and skips.
#include "engine/window/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/input/input.h"
#include "engine/render/builtin_shaders.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/render_system.h"
#include "engine/render/renderer.h"
#include "engine/window/testing/xvfb.h"

namespace engine {
namespace {

using testing::XClient;
using testing::XvfbServer;

constexpr int kW = 160, kH = 120;

class WindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Input::Reset();
    Application::Reset();
    XvfbServer& server = testing::SharedXvfb();
    if (!server.ok()) GTEST_SKIP() << "no X server can start here, so no window: " << server.error();
    ASSERT_TRUE(Window::DisplayAvailable());
    std::string why;
    window_ = Window::Open({"window test", kW, kH}, &why);
    ASSERT_TRUE(window_) << why;
    ASSERT_EQ(window_->videoDriver(), "x11");
    xwin_ = window_->x11Window();
    ASSERT_NE(xwin_, 0u);
    x_ = std::make_unique<XClient>(server.display());
    ASSERT_TRUE(x_->ok());
    auto gl = window_->MakeBackend(&why);
    ASSERT_TRUE(gl) << why;
    gl_ = gl.get();
    Application::SetScreenSize(window_->drawableWidth(), window_->drawableHeight());
    RenderSystem::Start(std::move(gl));
    window_->Attach();
    Input::Attach();
  }

  void TearDown() override {
    EngineLoop::Reset();
    RenderSystem::Stop();
    window_.reset();
    x_.reset();
    Input::Reset();
    Application::Reset();
    EngineTest::TearDown();
  }

  // Runs frames until `done` holds (X is asynchronous: the server and SDL take their time).
  bool FramesUntil(const std::function<bool()>& done, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      EngineLoop::RunFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // This frame's first event of a type, or null.
  static const InputEvent* Event(InputEventType type) {
    for (auto& e : Input::frameEvents())
      if (e.type == type) return &e;
    return nullptr;
  }

  std::unique_ptr<Window> window_;
  std::unique_ptr<XClient> x_;
  unsigned long xwin_ = 0;
  GlBackend* gl_ = nullptr;
};

bool Near(const uint8_t* px, int r, int g, int b) {
  return std::abs(px[0] - r) <= 3 && std::abs(px[1] - g) <= 3 && std::abs(px[2] - b) <= 3;
}

TEST_F(WindowTest, AFrameDrawnShowsInTheWindowUpright) {
  auto* cam = SceneObject::Create("Main")->AddComponent<Camera>();
  cam->orthographic = true;
  cam->orthographicSize = 1;
  cam->clearFlags = Camera::ClearFlags::SolidColor;
  cam->backgroundColor = {0.2f, 0.4f, 0.8f, 1};
  // A red square in the upper left quarter: a picture shown upside down or mirrored misses it.
  auto mesh = std::make_shared<Mesh>();
  mesh->SetVertices({{-0.4f, -0.4f, 0}, {0.4f, -0.4f, 0}, {0.4f, 0.4f, 0}, {-0.4f, 0.4f, 0}});
  mesh->SetColors({{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}});
  mesh->SetTriangles({0, 1, 2, 0, 2, 3});
  auto* quad = SceneObject::Create("Quad");
  quad->node()->SetPosition({-2.f / 3, 0.5f, 5});
  quad->AddComponent<MeshFilter>()->mesh = mesh;
  quad->AddComponent<MeshRenderer>()->materials = {std::make_shared<Material>(BuiltinShaders::Find("Unlit/Texture"))};

  RgbaImage shown;
  auto px = [&](int x, int y) { return &shown.pixels[(size_t(y) * size_t(shown.width) + size_t(x)) * 4]; };
  // Until the server has mapped the window and shows a swapped frame in it.
  bool drawn = FramesUntil([&] {
    shown = x_->Read(xwin_);
    return shown.width == kW && shown.height == kH && Near(px(kW - 10, kH - 10), 51, 102, 204);
  });
  ASSERT_TRUE(drawn) << "the window never showed the camera's clear colour";
  EXPECT_TRUE(Near(px(40, 30), 255, 0, 0)) << "the square is not at the upper left";
  EXPECT_TRUE(Near(px(120, 90), 51, 102, 204));
  EXPECT_TRUE(Near(px(40, 90), 51, 102, 204));
  // The screenshot path reads the same picture as the window shows.
  RgbaImage screen = gl_->ReadScreen();
  ASSERT_EQ(screen.width, kW);
  EXPECT_EQ(screen.pixels[(30 * kW + 40) * 4], 255);
}

TEST_F(WindowTest, AClickAWheelStepAndKeysReachTheInputQueue) {
  ASSERT_TRUE(FramesUntil([&] { return x_->Read(xwin_).width == kW; }));
  x_->Click(xwin_, 40, 30);
  ASSERT_TRUE(FramesUntil([] { return Event(InputEventType::PointerDown) != nullptr; }))
      << "the click never reached the queue";
  const InputEvent* down = Event(InputEventType::PointerDown);
  EXPECT_EQ(down->pointerId, 0);
  EXPECT_FLOAT_EQ(down->x, 40);
  EXPECT_FLOAT_EQ(down->y, kH - 1 - 30) << "y counts from the bottom";
  ASSERT_TRUE(Input::pointer(0));
  if (!Event(InputEventType::PointerUp)) {
    ASSERT_TRUE(FramesUntil([] { return Event(InputEventType::PointerUp) != nullptr; }));
  }
  EXPECT_EQ(Input::touchCount(), 0);

  x_->Wheel(true);
  ASSERT_TRUE(FramesUntil([] { return Event(InputEventType::Scroll) != nullptr; }));
  EXPECT_FLOAT_EQ(Input::scrollDelta().y, 1);
  EXPECT_FLOAT_EQ(Event(InputEventType::Scroll)->x, 40);

  x_->Focus(xwin_);
  ASSERT_TRUE(FramesUntil([] { return Application::isFocused(); }));
  x_->Type("a");
  std::string typed;
  bool pressed = false;
  ASSERT_TRUE(FramesUntil([&] {
    typed += Input::inputString();
    pressed |= Input::GetKeyDown("a");
    return pressed && !typed.empty();
  })) << "key pressed: " << pressed << ", text: '" << typed << "'";
  EXPECT_EQ(typed, "a");
}

TEST_F(WindowTest, LosingFocusReachesTheApplication) {
  ASSERT_TRUE(FramesUntil([&] { return x_->Read(xwin_).width == kW; }));
  x_->Focus(xwin_);  // it may have it already: the pointer's window has the keys without a manager
  FramesUntil([] { return false; }, 0.2);
  ASSERT_TRUE(Application::isFocused());
  x_->Focus(0);
  ASSERT_TRUE(FramesUntil([] { return !Application::isFocused(); })) << "the focus loss never arrived";
  ASSERT_TRUE(Event(InputEventType::Focus));
  EXPECT_FALSE(Event(InputEventType::Focus)->focused);
  x_->Focus(xwin_);
  ASSERT_TRUE(FramesUntil([] { return Application::isFocused(); }));
}

TEST_F(WindowTest, ResizingTheWindowResizesTheScreenAndTheFrame) {
  ASSERT_TRUE(FramesUntil([&] { return x_->Read(xwin_).width == kW; }));
  x_->Resize(xwin_, 200, 90);
  ASSERT_TRUE(FramesUntil([] { return Application::screenWidth() == 200 && Application::screenHeight() == 90; }))
      << "the screen is still " << Application::screenWidth() << "x" << Application::screenHeight();
  EngineLoop::RunFrame();
  RgbaImage screen = gl_->ReadScreen();
  EXPECT_EQ(screen.width, 200);
  EXPECT_EQ(screen.height, 90);
}

TEST_F(WindowTest, ClosingTheWindowQuitsAfterTheFrame) {
  ASSERT_TRUE(FramesUntil([&] { return x_->Read(xwin_).width == kW; }));
  bool quitting = false;
  Application::AddQuitHandler([&] { quitting = true; });
  x_->Close(xwin_);
  EngineLoop::RunLimits limits;
  limits.maxSeconds = 30;
  Time::SetFixedStep(0);
  EngineLoop::Run(limits);
  EXPECT_TRUE(Application::quitRequested());
  EXPECT_TRUE(quitting) << "the quit handlers did not run";
}

}  // namespace
}  // namespace engine

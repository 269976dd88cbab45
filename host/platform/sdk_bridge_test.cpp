// The desktop host activity behind the SDK bridge, and the mini-game bridge's components.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/native/native_bridge.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "host/platform/desktop_activity.h"
#include "host/platform/game_tool.h"
#include "host/platform/sdk_helper.h"
#include "host/platform/wx_for_sdk.h"

namespace OrvanClient {
namespace {

// The bridge's registrations are static and outlive a test, so they are cleared on both sides.
// Clearing before Install matters because Install keeps a method that is already registered.
class DesktopActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::NativeBridge::Clear();
    DesktopActivity::Install();
  }
  void TearDown() override { engine::NativeBridge::Clear(); }
  // As a member it exists before SetUp runs, so it also catches what Install logs.
  engine::ScopedLogCapture cap;
};

TEST_F(DesktopActivityTest, AnswersTheSdkAndDeviceMethodsWithDesktopValues) {
  auto& sdk = SdkHelper::GetInstance();
  EXPECT_TRUE(sdk.CheckFunction("getImei"));  // a method the desktop has
  EXPECT_FALSE(sdk.CheckFunction("CallSDKPay"));
  EXPECT_EQ(sdk.GetSubChannelID(), 0);
  EXPECT_EQ(sdk.GetDeviceIMEI(), GameTool::GetDeviceID());
  // These calls return nothing to compare. What checks them is the loop at the end: a method that
  // is not found logs an error, and one such entry fails the test.
  sdk.CallSDKLogin();
  sdk.CallGameLog(12);
  sdk.CallJumpWebView("https://example.invalid/help");
  sdk.CallHideSplash();
  sdk.callCommonSdkFun("share", "{}");
  GameTool::ShowQuitAlert();  // not caught, and answered: no throw
  GameTool::SetBuglyAppInfo("1", "1.0");
  EXPECT_EQ(GameTool::CallPreSDKPay(), "");
  EXPECT_FALSE(GameTool::IsNotchScreen());
  EXPECT_EQ(GameTool::GetProcessCpuRate(), 0);
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "game log point 12"));
  for (const auto& e : cap->Entries()) EXPECT_NE(e.level, engine::LogLevel::Error) << e.text;
}

TEST_F(DesktopActivityTest, BrightnessIsSetOnTheUiThreadAndReadBack) {
  EXPECT_LT(GameTool::GetScreenBrightValue(), 0.0f);  // the system's own setting
  GameTool::SetScreenBrightValue(0.25f);
  // The value is set on another thread, so this polls for up to 400 * 5 ms = 2 seconds. Comparing
  // with != is fine here because 0.25 has an exact binary form.
  for (int i = 0; i < 400 && GameTool::GetScreenBrightValue() != 0.25f; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FLOAT_EQ(GameTool::GetScreenBrightValue(), 0.25f);
}

TEST_F(DesktopActivityTest, OtherArgumentTypesFindNoMethodAndOwnRegistrationsStay) {
  // CallGameLog is registered for an integer. Methods are matched by argument types as well as by
  // name, so the text "12" finds none.
  GameTool::CallAndroidFunc("CallGameLog", {std::string("12")});
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "NoSuchMethodError"));
  // Replaces the method SetUp installed. Getting 9 and not the desktop's 0 after a second Install
  // shows that Install leaves existing registrations alone.
  engine::NativeBridge::Register("getSubChannelId", [](auto&) { return engine::NativeValue{int32_t{9}}; });
  DesktopActivity::Install();
  EXPECT_EQ(SdkHelper::GetInstance().GetSubChannelID(), 9);
}

class WXComponentsTest : public engine::EngineTest {
 protected:
  engine::ScopedLogCapture cap;
};

class WXInputFieldTest : public engine::testing::UIEventTest {
 protected:
  void TearDown() override {
    // The registry is static, so it is emptied here and nothing in it carries over to the next
    // test.
    engine::CanvasUpdateRegistry::Clear();
    UIEventTest::TearDown();
  }
  engine::ScopedLogCapture cap;
};

TEST_F(WXInputFieldTest, KeepsTheKeyboardOnlyWhileItsInputIsBeingEdited) {
  engine::SceneObject* so = Box("input", 10, 10, 200, 30);
  auto* wx = so->AddComponent<WXInputField>();  // before the input: found before the first frame all the same
  engine::SceneObject* label = Box("label", 10, 10, 200, 30, so);
  // The box helper gives its object an Image; it is removed at once, so the Text added below takes
  // its place on the same object.
  engine::Object::DestroyImmediate(label->GetComponent<engine::Image>());
  auto* input = so->AddComponent<engine::InputField>();
  input->SetTextComponent(label->AddComponent<engine::Text>());
  Frames(1);
  EXPECT_EQ(wx->_inputField.get(), input);
  EXPECT_FALSE(cap->Contains(engine::LogLevel::Warning, "WXInputField"));

  // (50, 20) falls on the input and (300, 200) outside it, so the moves and clicks below enter and
  // leave it in turn.
  Click(50, 20);
  EXPECT_TRUE(input->isFocused());
  EXPECT_TRUE(wx->isShowKeyboard());
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "OnPointerClick"));
  Move(300, 200);  // the pointer leaves while the input is edited
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Info, "OnPointerExit"));
  EXPECT_TRUE(wx->isShowKeyboard());
  // Clicking elsewhere ends the edit. The keyboard flag is checked only after the pointer has come
  // in and left once more, this time with no edit running, which is the case that clears it.
  Click(300, 200);  // the edit ends
  EXPECT_FALSE(input->isFocused());
  Move(50, 20);
  Move(300, 200);
  EXPECT_FALSE(wx->isShowKeyboard());
}

TEST_F(WXInputFieldTest, WarnsWhenItsObjectHasNoInput) {
  engine::SceneObject::Create("lonely")->AddComponent<WXInputField>();
  Frames(1);
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Warning, "WXInputField: no InputField on lonely"));
}

TEST_F(WXComponentsTest, MemoryMonitorRebuildsItsFourLinesOnceASecond) {
  auto* m = engine::SceneObject::Create("monitor")->AddComponent<WebGLMemoryMonitor>();
  // A frame is 0.02 s, so 10 frames stay below the one-second interval and the 45 after them bring
  // the total to 1.1 s.
  Frames(10);  // 0.2 s
  EXPECT_EQ(m->display, "");
  Frames(45);  // past 1 s
  ASSERT_NE(m->display, "");
  // Past 1.1 s in total, a timer below 1 shows that the rebuild wound it back.
  EXPECT_LT(m->timer, 1.0f);
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits at each newline; the rest after the last one is added below the loop. A trailing
  // newline would therefore give a fifth, empty line and fail the count.
  for (size_t nl; (nl = m->display.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(m->display.substr(start, nl - start));
  lines.push_back(m->display.substr(start));
  ASSERT_EQ(lines.size(), 4u) << m->display;
  // Only the unit is checked, as the test does not control the figure.
  EXPECT_NE(lines[0].find(" MB"), std::string::npos);
  EXPECT_EQ(lines[1], "Lua use Mem: 0.00 MB");  // no Lua state in this test
  EXPECT_EQ(lines[2], "WebGL: 0.00/0.00 MB");
  EXPECT_EQ(lines[3], "GC(0/1/2): 0/0/0");
}

}  // namespace
}  // namespace OrvanClient

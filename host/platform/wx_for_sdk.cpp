/*
 * Holds the working parts of the mini-game bridge and two components. The bridge answers Init at
 * once, passes the frame rate to the engine and ties a callback to the low-memory notification
 * until it is destroyed. WXInputField keeps a keyboard flag that pointer events and the input's
 * focus change. WebGLMemoryMonitor adds up frame time and rebuilds its on-screen text from native
 * and Lua memory figures.
 */
#include "host/platform/wx_for_sdk.h"

#include <malloc.h>

#include <cstdio>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "host/core/script_interface.h"

namespace OrvanClient {

void WXForSDK::Init(std::function<void(int)> callback) {
  if (callback) callback(200);
}

void WXForSDK::SetFPS(int value) { engine::Time::SetTargetFrameRate(value); }

void WXForSDK::MemoryWarning(std::function<void()> callback) {
  MemoryWarningCallBack = std::move(callback);
  // The handler captures this and looks the callback up when it runs. Its id is kept because the
  // destructor must remove it before the object it points to is gone.
  mLowMemoryHandlers.push_back(engine::Application::AddLowMemoryHandler([this] {
    if (MemoryWarningCallBack) MemoryWarningCallBack();
  }));
}

WXForSDK::~WXForSDK() {
  for (int id : mLowMemoryHandlers) engine::Application::RemoveHandler(id);
}

void WXInputField::Awake() { _inputField = engine::Ref<engine::InputField>(GetComponent<engine::InputField>()); }

void WXInputField::Start() {
  // The input may have been added after this component: look once more before the first frame.
  if (!_inputField) _inputField = engine::Ref<engine::InputField>(GetComponent<engine::InputField>());
  if (!_inputField) engine::Log::Warning("WXInputField: no InputField on " + sceneObject()->name());
}

void WXInputField::OnPointerClick(engine::PointerEventData&) {
  engine::Log::Info("OnPointerClick");
  _isShowKeyboard = true;
}

void WXInputField::OnPointerExit(engine::PointerEventData&) {
  engine::Log::Info("OnPointerExit");
  // Without an input field the flag is cleared as well, as nothing can then be in focus.
  engine::InputField* input = _inputField.get();
  if (!input || !input->isFocused()) _isShowKeyboard = false;
}

void WebGLMemoryMonitor::Awake() {
  label_.Build(sceneObject(), "MemoryLabel", engine::Color(1, 1, 1, 1), engine::Color(0.2f, 0.2f, 0.2f, 0.8f));
  label_.Show(display, {20, 20}, 10);
}

void WebGLMemoryMonitor::Update() {
  // Unscaled time keeps the overlay going while game time is slowed or paused. With frames of 0.4
  // s the sum runs 0.4, 0.8, 1.2, refreshes there and starts again from 0; the extra 0.2 s is
  // dropped.
  timer += engine::Time::unscaledDeltaTime();
  if (timer < 1.0f) return;
  timer = 0;
  Refresh();
}

void WebGLMemoryMonitor::Refresh() {
  // Two decimals: with mbValue at 1048576, 1572864 bytes become "1.50".
  auto mb = [this](double bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", bytes / mbValue);
    return std::string(buf);
  };
  struct mallinfo2 mi = mallinfo2();
  // glibc counts blocks it gets straight from mmap in hblkhd and not in uordblks, so large
  // allocations show up only in the sum.
  double heap = static_cast<double>(mi.uordblks) + static_cast<double>(mi.hblkhd);
  double lua = 0;
  // The hook may be unset, and then Lua memory shows as 0.00. It reports kilobytes, hence the
  // factor 1024 before mb divides.
  if (ScriptInterface::MemoryKb) lua = static_cast<double>(ScriptInterface::MemoryKb()) * 1024.0;
  // The host runtime here has no collector: its generation counts are 0.
  display = "Native Heap Mem: " + mb(heap) + " MB\n" + "Lua use Mem: " + mb(lua) + " MB\n" + "WebGL: " +
            mb(JsCallCs::JsGetUsedHeapSize()) + "/" + mb(JsCallCs::JsGetTotalHeapSize()) + " MB\n" +
            "GC(0/1/2): 0/0/0";
  label_.Show(display, {20, 20}, 10);
}

ORVAN_DEFINE_TYPE(WXInputField, engine::Behaviour, "OrvanClient.WXInputField", [](auto& t) {
  t.Field("_inputField", &WXInputField::_inputField);
  t.Method("ShowKeyboard", &WXInputField::ShowKeyboard);
  t.Method("HideKeyboard", &WXInputField::HideKeyboard);
})

ORVAN_DEFINE_TYPE(WebGLMemoryMonitor, engine::Behaviour, "OrvanClient.WebGLMemoryMonitor", [](auto& t) {
  t.Field("timer", &WebGLMemoryMonitor::timer);
  t.Field("display", &WebGLMemoryMonitor::display);
  t.Field("mbValue", &WebGLMemoryMonitor::mbValue);
})

}  // namespace OrvanClient

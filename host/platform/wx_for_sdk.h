#pragma once
// The mini-game platform bridge. This build is not the mini-game runtime: the bridge answers as
// the Android build does (fixed sizes, initialisation code 200 at once, nothing for the runtime's
// own calls), so scripts that ask IsWX() take their native paths.
#include <functional>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/ui/event_system/event_interfaces.h"
#include "engine/ui/input_field.h"
#include "host/core/singleton.h"
#include "host/platform/screen_label.h"

namespace OrvanClient {

class WXForSDK : public Singleton<WXForSDK> {
 public:
  static WXForSDK& GetInstance() { return Instance(); }
  WXForSDK() = default;
  ~WXForSDK() override;

  bool IsWX() const { return false; }
  double GetWXWindowWidth() const { return 1280; }
  double GetWXWindowHeight() const { return 720; }
  double GetWXSafeWidth() const { return 1280; }
  double GetWXSafeHeight() const { return 720; }
  double GetWXSafeLeft() const { return 0; }
  double GetWXSafeRight() const { return 1280; }
  double GetWXSafeTop() const { return 0; }
  double GetWXSafeBottom() const { return 720; }

  // Calls callback(200) before it returns.
  void Init(std::function<void(int)> callback);
  void FastGC() {}
  void CleanAllFileCache(std::function<void(bool)> /*action: never called here*/) {}
  void RestartMiniProgram() {}
  // The engine's target frame rate.
  void SetFPS(int value);
  void InitBattery(std::function<void(bool, double)> /*not called here*/) {}
  void InitWIFI(std::function<void(std::string, double)> /*not called here*/) {}
  void GetBatteryInfo() {}
  void GetWifi() {}
  // Remembers callback and has the low-memory notification call it; each call adds a handler.
  void MemoryWarning(std::function<void()> callback);

  std::function<void()> MemoryWarningCallBack;

 private:
  std::vector<int> mLowMemoryHandlers;  // taken back when the bridge goes
};

// Calls into the page's script of the web build; fixed answers here. Not visible to scripts.
class JsCallCs {
 public:
  static void LuaCallH5SDK(const std::string&, const std::string&) {}
  static std::string LuaCallH5SDKWith(const std::string&, const std::string&) { return "{}"; }
  static int JsGetHeapSize() { return 0; }
  static int JsGetTotalHeapSize() { return 0; }
  static int JsGetUsedHeapSize() { return 0; }
};

// Keyboard state of a text input in the web build: a click on the input shows the runtime's
// keyboard, and the pointer leaving it hides the keyboard unless the input is being edited.
class WXInputField : public engine::Behaviour, public engine::IPointerClickHandler, public engine::IPointerExitHandler {
  ORVAN_TYPE(WXInputField)
 public:
  // The input field on the same scene object, found before the first frame.
  engine::Ref<engine::InputField> _inputField;

  void OnPointerClick(engine::PointerEventData& eventData) override;
  void OnPointerExit(engine::PointerEventData& eventData) override;
  void ShowKeyboard() { _isShowKeyboard = true; }
  void HideKeyboard() { _isShowKeyboard = false; }
  bool isShowKeyboard() const { return _isShowKeyboard; }

 protected:
  void Awake() override;
  void Start() override;

 private:
  bool _isShowKeyboard = false;
};

// A memory overlay of the web build: once a second it rebuilds a four-line text, shown in white
// at (20, 20) in a grey box at (10, 10), 20 pixels larger than the text both ways.
class WebGLMemoryMonitor : public engine::Behaviour {
  ORVAN_TYPE(WebGLMemoryMonitor)
 public:
  float timer = 0;
  std::string display;
  float mbValue = 1048576;
  // Rebuilds `display` now.
  void Refresh();
  const ScreenLabel& screenLabel() const { return label_; }

 protected:
  void Awake() override;
  void Update() override;

 private:
  ScreenLabel label_;
};

}  // namespace OrvanClient

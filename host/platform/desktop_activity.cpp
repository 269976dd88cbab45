/*
 * Registers desktop replies for the calls the host makes by method name on its activity. Install
 * hands each name, its argument kinds and a lambda to Add, which wraps them in a type check and
 * passes the result to the native bridge. A later call goes from the bridge through that check to
 * the lambda. Replies are fixed values, log lines or, for brightness and temperature, state held
 * or read here.
 */
#include "host/platform/desktop_activity.h"

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/core/log.h"
#include "engine/native/native_bridge.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {
namespace {

using engine::NativeArgs;
using engine::NativeValue;

// Argument kinds as the native side's reflection matches them: a call with other types finds
// no method, as on the phone.
enum class Kind { Bool, Int, Float, Text };

// Matches the exact alternative held and converts nothing: an int32_t 1 is not a Float, so
// SetScreenBrightness rejects it.
bool Is(const NativeValue& v, Kind k) {
  switch (k) {
    case Kind::Bool: return std::holds_alternative<bool>(v);
    case Kind::Int: return std::holds_alternative<int32_t>(v);
    case Kind::Float: return std::holds_alternative<float>(v);
    case Kind::Text: return std::holds_alternative<std::string>(v);
  }
  return false;
}


// Relies on the check in Add having run: the index exists and holds a string. The reference is
// valid only as long as the argument list.
const std::string& Text(const NativeArgs& a, size_t i) { return std::get<std::string>(a[i]); }

// Atomic because the setter and the getter may run on different threads.
std::atomic<float> gBrightness{-1.0f};  // negative: the system's own setting

// The first thermal zone of the machine, in degrees Celsius; 0 when there is none.
float ReadTemperature() {
  std::ifstream in("/sys/class/thermal/thermal_zone0/temp");
  long milli = 0;
  // The kernel reports thousandths of a degree, so 47250 becomes 47.25. If the file can't be
  // opened, the extraction fails too and 0 is returned.
  if (in >> milli) return static_cast<float>(milli) / 1000.0f;
  return 0.0f;
}

void Add(const std::string& name, std::initializer_list<Kind> kinds, std::function<NativeValue(const NativeArgs&)> f) {
  if (engine::NativeBridge::Has(name)) return;
  // Copied because an initializer_list doesn't own its elements, while the lambda needs them long
  // after Add returns.
  std::vector<Kind> k(kinds);
  engine::NativeBridge::Register(name, [name, k, f = std::move(f)](const NativeArgs& args) {
    // The count is compared first, so args[i] stays in range; the loop then stops at the first
    // mismatch.
    bool ok = args.size() == k.size();
    for (size_t i = 0; ok && i < k.size(); ++i) ok = Is(args[i], k[i]);
    if (!ok) throw std::runtime_error("NoSuchMethodError: no host activity method " + name + " for these arguments");
    return f(args);
  });
}

}  // namespace

void DesktopActivity::Install() {
  using K = Kind;
  // Shared reply of the methods with nothing to return, captured by copy since the lambdas outlive
  // Install.
  auto none = NativeValue{};
  Add("CallSDKLogin", {}, [none](auto&) {
    engine::Log::Info("desktop activity: SDK login (no SDK on the desktop)");
    return none;
  });
  // The desktop answers for the methods it has.
  Add("CheckFunction", {K::Text}, [](auto& a) { return NativeValue{engine::NativeBridge::Has(Text(a, 0))}; });
  Add("CallGameLog", {K::Int}, [none](auto& a) {
    engine::Log::Info("desktop activity: game log point " + std::to_string(std::get<int32_t>(a[0])));
    return none;
  });
  Add("hideSplash", {}, [none](auto&) { return none; });
  Add("jumpWebView", {K::Text}, [none](auto& a) {
    engine::Log::Info("desktop activity: web view " + Text(a, 0));
    return none;
  });
  Add("getSubChannelId", {}, [](auto&) { return NativeValue{int32_t{0}}; });
  Add("getImei", {}, [](auto&) { return NativeValue{GameTool::GetDeviceID()}; });
  Add("CallCommonSdkFun", {K::Text, K::Text}, [none](auto& a) {
    engine::Log::Info("desktop activity: SDK call " + Text(a, 0));
    return none;
  });
  Add("ShowQuitAlert", {}, [none](auto&) {
    engine::Log::Info("desktop activity: quit confirmation (not shown on the desktop)");
    return none;
  });
  Add("SetBuglyAppInfo", {K::Text, K::Text}, [none](auto&) { return none; });
  Add("CallPreSDKPay", {}, [](auto&) { return NativeValue{std::string()}; });
  // Gives -1 until SetScreenBrightness has stored a value.
  Add("GetScreenBrightness", {}, [](auto&) { return NativeValue{gBrightness.load()}; });
  // Called on the UI-thread stand-in.
  Add("SetScreenBrightness", {K::Float}, [none](auto& a) {
    gBrightness.store(std::get<float>(a[0]));
    return none;
  });
  Add("GetDeviceTemperature", {}, [](auto&) { return NativeValue{ReadTemperature()}; });
  Add("getProcessCpuRate", {}, [](auto&) { return NativeValue{int32_t{0}}; });
  Add("IsNotchScreen", {}, [](auto&) { return NativeValue{false}; });
  Add("openPhoto", {K::Text}, [none](auto&) { return none; });
  Add("openCamera", {K::Text}, [none](auto&) { return none; });
  Add("RequestVoicePermissions", {}, [none](auto&) { return none; });
}

}  // namespace OrvanClient

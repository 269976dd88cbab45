/*
 * Carries SDK events to the scripts and script requests to the host activity. OnSdkEvent and
 * PushSDKEvent append to one deque and Update takes from its front, so events arrive in the order
 * they came; calling OnImmediatelySdkEvent directly skips the queue. The outbound calls keep no
 * state and differ only in method name, arguments and the result type they ask for.
 */
#include "host/platform/sdk_helper.h"

#include "engine/core/log.h"
#include "host/platform/game_config.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {

void SdkHelper::Start() {
  // Read only here, so GetSDKTag has nothing to give before Start has run.
  mSdkTag = GameConfig::GetClientConfig("mSdkTag", "");
}

void SdkHelper::OnSdkEvent(const std::string& ev, std::optional<ScriptTable> param) {
  mSdkEventList.push_back({ev, std::move(param)});
}

void SdkHelper::PushSDKEvent(const std::string& ev, std::optional<ScriptTable> param) {
  OnSdkEvent(ev, std::move(param));
}

void SdkHelper::Update() {
  if (mSdkEventList.empty()) return;
  // The event is moved out and popped before the scripts run, because a handler may push another
  // event or call Update itself. A newly pushed event waits its turn at the back.
  SdkEvent e = std::move(mSdkEventList.front());
  mSdkEventList.pop_front();
  OnImmediatelySdkEvent(e.ev, std::move(e.param));
}

// Without CallFunction the event is dropped, and Update has already popped it, so Update should
// not run before the script side is ready.
void SdkHelper::OnImmediatelySdkEvent(const std::string& ev, std::optional<ScriptTable> param) {
  // An event without parameters still gets a table, empty.
  if (ScriptInterface::CallFunction) ScriptInterface::CallFunction("OnSDKEvent", ev, param ? *param : ScriptTable{});
}

std::optional<ScriptTable> SdkHelper::ParseJsonToDic(const std::string& jsonStr) {
  return GameTool::ParseJsonToDic(jsonStr);
}

void SdkHelper::CallSDKLogin() { GameTool::CallAndroidFunc("CallSDKLogin"); }
bool SdkHelper::CheckFunction(const std::string& funName) {
  return GameTool::CallAndroidFunc<bool>("CheckFunction", {funName});
}
// The bridge matches methods by argument type, so this has to stay an int32_t.
void SdkHelper::CallGameLog(int key) { GameTool::CallAndroidFunc("CallGameLog", {static_cast<int32_t>(key)}); }
void SdkHelper::CallHideSplash() { GameTool::CallAndroidFunc("hideSplash"); }
void SdkHelper::CallJumpWebView(const std::string& url) { GameTool::CallAndroidFunc("jumpWebView", {url}); }
int SdkHelper::GetSubChannelID() { return GameTool::CallAndroidFunc<int32_t>("getSubChannelId"); }
std::string SdkHelper::GetDeviceIMEI() { return GameTool::CallAndroidFunc<std::string>("getImei"); }
void SdkHelper::callCommonSdkFun(const std::string& func, const std::string& jsonParams) {
  GameTool::CallAndroidFunc("CallCommonSdkFun", {func, jsonParams});
}

}  // namespace OrvanClient

#pragma once
// The scripts' face of the native SDK bridge: inbound events queue here and reach the scripts'
// "OnSDKEvent" one per frame once the game runs; outbound calls go to the host activity by
// method name (GameTool::CallAndroidFunc), failures logged and answered with defaults.
#include <deque>
#include <optional>
#include <string>

#include "host/core/script_interface.h"
#include "host/core/singleton.h"

namespace OrvanClient {

struct SdkEvent {
  std::string ev;
  std::optional<ScriptTable> param;
};

class SdkHelper : public Singleton<SdkHelper> {
 public:
  static SdkHelper& GetInstance() { return Instance(); }

  void Start();
  const std::string& GetSDKTag() const { return mSdkTag; }
  void OnSdkEvent(const std::string& ev, std::optional<ScriptTable> param);
  // Scripts feed an event into the same queue (sdk_helper_lua.cpp turns their table into text).
  void PushSDKEvent(const std::string& ev, std::optional<ScriptTable> param);
  // Hands at most one queued event to the scripts.
  void Update();
  void OnImmediatelySdkEvent(const std::string& ev, std::optional<ScriptTable> param);
  size_t QueuedCount() const { return mSdkEventList.size(); }
  const std::deque<SdkEvent>& Queue() const { return mSdkEventList; }

  // Forwarded to GameTool::ParseJsonToDic, where the native message reader finds it.
  static std::optional<ScriptTable> ParseJsonToDic(const std::string& jsonStr);

  // --- outbound calls to the host activity ---
  void CallSDKLogin();
  bool CheckFunction(const std::string& funName);
  void CallGameLog(int key);
  void CallHideSplash();
  void CallJumpWebView(const std::string& url);
  int GetSubChannelID();
  std::string GetDeviceIMEI();
  void callCommonSdkFun(const std::string& func, const std::string& jsonParams);

  // --- calls of other platforms' SDKs: nothing on this one ---
  void CallH5SDkFunc(const std::string&, const std::string&) {}
  void CallIOSSDKFunc(const std::string&) {}
  void CallSDKShowMenu(const std::string&, const std::string&) {}
  void CallSetUID(const std::string&) {}
  void CallSetRoleInfo(int, const std::string&, const std::string&, const std::string&, const std::string&) {}
  void CallSDKSendData(const std::string&) {}
  void CallSDKPay(const std::string&, const std::string&, const std::string&, const std::string&, int, int, int, int,
                  const std::string&, const std::string&, const std::string&, const std::string&, int,
                  const std::string&, const std::string&, const std::string&, const std::string&) {}
  void QQShare(int, const std::string&, const std::string&, const std::string&, const std::string&) {}
  void QQShareQzone(const std::string&, const std::string&, const std::string&, const std::string&) {}
  void QQAddFriend(const std::string&, const std::string&, const std::string&) {}
  void QQBindGroup(const std::string&, const std::string&, const std::string&, const std::string&) {}
  void QQCheckBindGroup(const std::string&, const std::string&, const std::string&) {}
  void QQUnbindGroup(const std::string&, const std::string&, const std::string&) {}
  void QQJoinGroup(const std::string&, const std::string&, const std::string&) {}
  void QQCheckJoinGroup(const std::string&, const std::string&) {}
  void QQBuLuo() {}
  void QQOpenVip(const std::string&, const std::string&) {}
  void QQAuthorization() {}
  void QQGetUserInfoVip() {}
  void KaviAppScore() {}
  void FaceBookShare(const std::string&) {}
  void EnterUserCenter() {}

 private:
  std::deque<SdkEvent> mSdkEventList;
  std::string mSdkTag;
};

}  // namespace OrvanClient

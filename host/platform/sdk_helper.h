#pragma once
// The scripts' face of the native SDK bridge: inbound events queue here and reach the scripts'
// "OnSDKEvent" one per frame once the game runs.
#include <deque>
#include <optional>
#include <string>

#include "host/core/singleton.h"
#include "host/script/script_manager.h"

namespace OrvanClient {

class OrvanClient;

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
  // Hands at most one queued event to the scripts.
  void Update();
  void OnImmediatelySdkEvent(const std::string& ev, std::optional<ScriptTable> param);
  size_t QueuedCount() const { return mSdkEventList.size(); }
  const std::deque<SdkEvent>& Queue() const { return mSdkEventList; }

  // Top-level members of a JSON object as texts (strings as they are, numbers in decimal,
  // booleans as True or False); nullopt, logged, when the text is not a JSON object.
  static std::optional<ScriptTable> ParseJsonToDic(const std::string& jsonStr);

 private:
  std::deque<SdkEvent> mSdkEventList;
  std::string mSdkTag;
  OrvanClient* orvanClient = nullptr;
};

}  // namespace OrvanClient

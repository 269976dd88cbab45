#pragma once
// The five boot states.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/game_state.h"

namespace OrvanClient {

// How the boot reaches the administration server. The defaults go through ServiceMgr; tests put
// their own in place.
struct BootServer {
  using Bytes = std::vector<uint8_t>;
  enum class Answer { Accepted, Rejected, Unusable };
  // Sends the server-information request; one of the callbacks runs later. False when nothing was
  // sent (no server address).
  static inline std::function<bool(std::function<void(const Bytes&)>, std::function<void(const std::string&)>)>
      SendServerInfo;
  // Processes an answer; a rejected one fills `message`.
  static inline std::function<Answer(const Bytes&, std::string& message)> ProcessServerInfo;
  static inline std::function<void(int)> SendReport;
  static void UseServiceMgr();  // the defaults
};

class GetServerInfoState : public GameStateBase {
 public:
  GetServerInfoState(int maxTimes = 3, float delaySeconds = 3.0f) : max_times(maxTimes), delay(delaySeconds) {}
  void StateEnter() override;
  void StateUpdate() override;
  void StateQuit() override {}
  void OnHttpPostSuccess(const std::vector<uint8_t>& data);
  void OnHttpPostFail(const std::string& err);

  bool mIsRequest = false;
  bool mIsFinish = false;
  int times = 0;
  int max_times;
  bool mIsNextRequest = false;
  float last_time = 0;
  float delay;

 private:
  void OnSendHttpPost();
};

class FirstEnterState : public GameStateBase {
 public:
  void StateEnter() override;
  void StateUpdate() override;
  void StateQuit() override { m_init_status = 0; }
  int m_init_status = 0;
};

class InitialState : public GameStateBase {
 public:
  void StateEnter() override;
  void StateUpdate() override {}
  void StateQuit() override;
  void PreloadAssetEnd();
  bool mLoadFinish = false;
};

class LoadingState : public GameStateBase {
 public:
  void StateEnter() override;
  void StateUpdate() override;
  void StateQuit() override;
  void OnLoadProgress(int tick) {}
  void RefreshLoading();
  int mLoadState = 0;
  int mResLoadCurNum = 0;
  int mResLoadAllNum = 150;
  float mCurPercent = 0;
};

class PlayingState : public GameStateBase {
 public:
  void StateEnter() override;
  void StateUpdate() override;
  void StateQuit() override;
};

}  // namespace OrvanClient

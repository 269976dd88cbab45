#pragma once
// The boot state machine: five registered states and the machine that switches between them.
#include <map>
#include <memory>

#include "host/core/singleton.h"

namespace OrvanClient {

enum class GameStateID {
  Init = 0,
  Splash = 1,
  FirstEnter = 2,
  CheckResVersion = 3,
  GetFileList = 4,
  CompareFileList = 5,
  UpdateRes = 6,
  GetServerInfo = 7,
  GetScriptList = 8,
  CheckScriptList = 9,
  Loading = 10,
  Playing = 11,
};

const char* GameStateName(GameStateID id);

class GameStateBase {
 public:
  virtual ~GameStateBase() = default;
  virtual void StateEnter() = 0;
  virtual void StateUpdate() = 0;
  virtual void StateQuit() = 0;
};

class GameStateMachine : public Singleton<GameStateMachine> {
 public:
  static GameStateMachine& GetInstance() { return Instance(); }

  // False (and logged) when the id is registered already.
  bool RegisterState(GameStateID id, std::unique_ptr<GameStateBase> state);
  // Quits the current state (even when it is the new one) and enters the new one. An id that was
  // never registered is logged and changes nothing.
  bool ChangeState(GameStateID id);
  void Update();

  GameStateBase* CurrentState() const { return mCurState; }
  GameStateBase* GetState(GameStateID id) const;
  bool HasCurrentState() const { return mCurState != nullptr; }
  GameStateID CurrentStateID() const { return mCurId; }

 private:
  std::map<GameStateID, std::unique_ptr<GameStateBase>> mStateMap;
  GameStateBase* mCurState = nullptr;
  GameStateID mCurId = GameStateID::Init;
};

}  // namespace OrvanClient

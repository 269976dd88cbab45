/*
 * Keeps the registered states in a map that owns them and switches between them. A state must be
 * registered before ChangeState can enter it, and Update then drives whichever is current.
 * mCurState only points into the map, and entries are not removed, so a state that switches from
 * its own update is not destroyed under itself.
 */
#include "host/core/game_state.h"

#include "engine/core/log.h"

namespace OrvanClient {

const char* GameStateName(GameStateID id) {
  switch (id) {
    case GameStateID::Init: return "Init";
    case GameStateID::Splash: return "Splash";
    case GameStateID::FirstEnter: return "FirstEnter";
    case GameStateID::CheckResVersion: return "CheckResVersion";
    case GameStateID::GetFileList: return "GetFileList";
    case GameStateID::CompareFileList: return "CompareFileList";
    case GameStateID::UpdateRes: return "UpdateRes";
    case GameStateID::GetServerInfo: return "GetServerInfo";
    case GameStateID::GetScriptList: return "GetScriptList";
    case GameStateID::CheckScriptList: return "CheckScriptList";
    case GameStateID::Loading: return "Loading";
    case GameStateID::Playing: return "Playing";
  }
  // Reached only by a value cast from outside the enumerators.
  return "?";
}

bool GameStateMachine::RegisterState(GameStateID id, std::unique_ptr<GameStateBase> state) {
  if (!state) return false;
  if (mStateMap.count(id)) {
    engine::Log::Error(std::string("GameStateMachine: state already registered: ") + GameStateName(id));
    return false;
  }
  mStateMap.emplace(id, std::move(state));
  return true;
}

bool GameStateMachine::ChangeState(GameStateID id) {
  auto it = mStateMap.find(id);
  if (it == mStateMap.end()) {
    engine::Log::Error(std::string("GameStateMachine: no state registered for ") + GameStateName(id) + " (" +
                       std::to_string(static_cast<int>(id)) + ")");
    return false;
  }
  // The old state quits while it is still the current one; pointer and id move before StateEnter,
  // so the new state already sees itself as current.
  if (mCurState) mCurState->StateQuit();
  mCurState = it->second.get();
  mCurId = id;
  mCurState->StateEnter();
  return true;
}

void GameStateMachine::Update() {
  if (mCurState) mCurState->StateUpdate();
}

GameStateBase* GameStateMachine::GetState(GameStateID id) const {
  auto it = mStateMap.find(id);
  return it == mStateMap.end() ? nullptr : it->second.get();
}

}  // namespace OrvanClient

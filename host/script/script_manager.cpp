#include "host/script/script_manager.h"

#include "engine/core/log.h"

namespace OrvanClient {

void ScriptManager::Init() {
  if (mWarned) return;
  mWarned = true;
  engine::Log::Warning("ScriptManager: this build has no Lua script host yet; no scripts will be loaded");
}

void ScriptManager::StartLoadScript() {}

bool ScriptManager::CallFunction(const std::string&, const std::vector<ScriptArg>&) { return false; }

}  // namespace OrvanClient

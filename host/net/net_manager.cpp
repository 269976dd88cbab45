#include "host/net/net_manager.h"

#include "engine/core/log.h"

namespace OrvanClient {

void NetManager::Start() {
  mStarted = true;
  engine::Log::Warning("NetManager: this build has no game connection yet; no heartbeat is started");
}

void NetManager::Stop() { mStarted = false; }

}  // namespace OrvanClient

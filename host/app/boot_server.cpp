#include "engine/core/log.h"
#include "host/app/boot_states.h"

namespace OrvanClient {

// Placeholder until the reports client is wired in.
void BootServer::UseServiceMgr() {
  SendReport = [](int pos) { engine::Log::Warning("boot report " + std::to_string(pos) + " not sent: no reports client"); };
  SendServerInfo = nullptr;
  ProcessServerInfo = nullptr;
}

}  // namespace OrvanClient

#include "host/app/boot_states.h"
#include "host/app/service_mgr.h"

namespace OrvanClient {

void BootServer::UseServiceMgr() {
  SendReport = [](int pos) { ServiceMgr::OnSendHttpPost(pos); };
  SendServerInfo = [](std::function<void(const Bytes&)> ok, std::function<void(const std::string&)> fail) {
    return ServiceMgr::SendServerInfoRequest(std::move(ok), std::move(fail));
  };
  ProcessServerInfo = [](const Bytes& data, std::string& message) {
    switch (ServiceMgr::ProcessServerInfoAnswer(data, message)) {
      case ServiceMgr::ServerInfoAnswer::Accepted: return Answer::Accepted;
      case ServiceMgr::ServerInfoAnswer::Rejected: return Answer::Rejected;
      case ServiceMgr::ServerInfoAnswer::Unusable: break;
    }
    return Answer::Unusable;
  };
}

}  // namespace OrvanClient

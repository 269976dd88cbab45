#include "host/assets/depot_manager.h"

#include "engine/core/log.h"

namespace OrvanClient {

std::shared_ptr<engine::Object> DepotManager::LoadAsset(const std::string& path, const engine::TypeInfo& type) {
  engine::Log::Warning("DepotManager: this build loads no bundle assets yet; " + path + " (" + type.name +
                       ") is absent");
  return nullptr;
}

void MaterialManager::Start(std::shared_ptr<engine::Object> matDesc, std::shared_ptr<engine::Object> ruleDesc) {
  mStarted = true;
  mMatDesc = std::move(matDesc);
  mRuleDesc = std::move(ruleDesc);
}

}  // namespace OrvanClient

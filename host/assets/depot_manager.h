#pragma once
// The asset manager as the boot sees it: synchronous loads by path below the asset root. Assets
// come from bundles, which are built in their own step; until then every load is absent and the
// log says why.
#include <memory>
#include <string>

#include "engine/core/reflection.h"
#include "host/core/singleton.h"

namespace OrvanClient {

class DepotManager : public Singleton<DepotManager> {
 public:
  static DepotManager& GetInstance() { return Instance(); }
  DepotManager() = default;
  virtual std::shared_ptr<engine::Object> LoadAsset(const std::string& path, const engine::TypeInfo& type);
  template <typename T>
  std::shared_ptr<T> LoadAsset(const std::string& path) {
    auto o = LoadAsset(path, T::StaticType());
    return o && o->IsA(T::StaticType()) ? std::static_pointer_cast<T>(o) : nullptr;  // wrong type: absent
  }
};

class MaterialManager : public Singleton<MaterialManager> {
 public:
  static MaterialManager& GetInstance() { return Instance(); }
  MaterialManager() = default;
  virtual void Start(std::shared_ptr<engine::Object> matDesc, std::shared_ptr<engine::Object> ruleDesc);
  bool IsStarted() const { return mStarted; }

 protected:
  bool mStarted = false;
  std::shared_ptr<engine::Object> mMatDesc, mRuleDesc;
};

}  // namespace OrvanClient

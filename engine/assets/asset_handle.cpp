#include "engine/assets/asset_handle.h"

namespace engine {

void AssetHandle::Release() {
  if (refCount_ <= 0) return;
  if (--refCount_ == 0) {
    if (onUnload) onUnload(*this);  // the asset is still here for its kind's unload hook
    asset_.reset();
  }
}

void AssetHandle::Finish(std::shared_ptr<Object> obj, std::string err) {
  asset_ = std::move(obj);
  error_ = std::move(err);
  done_ = true;
}

}  // namespace engine

#include "engine/assets/asset_handle.h"

namespace engine {

void AssetHandle::Release() {
  if (refCount_ <= 0) return;
  if (--refCount_ == 0) {
    asset_.reset();
    if (onUnload) onUnload(*this);
  }
}

void AssetHandle::Finish(std::shared_ptr<Object> obj, std::string err) {
  asset_ = std::move(obj);
  error_ = std::move(err);
  done_ = true;
}

}  // namespace engine

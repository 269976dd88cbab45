#pragma once
// A reference-counted handle on one asset of the bundle package. For one path the package hands
// out the same handle object while it holds references; the asset object is owned here and
// dropped when the last reference is released.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/object.h"

namespace engine {

struct TypeInfo;

class AssetHandle : public std::enable_shared_from_this<AssetHandle> {
 public:
  explicit AssetHandle(std::string path) : path_(std::move(path)) {}
  virtual ~AssetHandle() = default;

  const std::string& path() const { return path_; }
  // The loaded object; absent until loaded, when loading failed, or after the last release.
  const std::shared_ptr<Object>& asset() const { return asset_; }
  bool isDone() const { return done_; }
  const std::string& error() const { return error_; }  // why loading failed; empty otherwise
  int refCount() const { return refCount_; }

  void Retain() { ++refCount_; }
  // Gives back one reference; at 0 the package unloads the asset (the handle object stays valid
  // for whoever still holds the shared_ptr, with an absent asset).
  void Release();

  // Run once, on the main thread in the package's per-frame update, when an asynchronous load
  // ends (successfully or not). Replaced by a later assignment.
  std::function<void(AssetHandle&)> completed;

  // Two values that belong to the asset manager on top of the package.
  int32_t asset_id = 0;
  std::string asset_name;

  // Used by the package only.
  void Finish(std::shared_ptr<Object> obj, std::string err = {});
  // Set by the package: at refcount 0, before the asset is dropped, unload it and forget the handle.
  std::function<void(AssetHandle&)> onUnload;

 private:
  std::string path_;
  std::shared_ptr<Object> asset_;
  std::string error_;
  bool done_ = false;
  int refCount_ = 0;
};

}  // namespace engine

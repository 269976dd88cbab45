#pragma once
// Base of descriptor assets: immutable data made by content tools. A ".asset" file is JSON that
// names the class by its reflected script name and gives its reflected fields:
//   {"type": "OrvanClient.UIAtlasDesc", "fields": {"_spriteNames": ["a", "b"]}}
// The loader makes the class through the type registry and sets the fields through reflection.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

class DescriptorAsset : public Object {
  ORVAN_TYPE(DescriptorAsset)
 public:
  // Assets that the fields refer to (by path), kept alive as long as the descriptor.
  std::vector<std::shared_ptr<Object>> dependencies;

  // Called once after every field is set, before the loader hands the descriptor out: derived
  // classes build their lookup tables here.
  virtual void OnLoaded() {}
};

}  // namespace engine

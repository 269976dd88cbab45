#pragma once
// The map descriptor: everything a map is made of, baked ahead of time. This holds its plain
// serialized fields; the lighting, camera and render-settings records, the element, collider,
// effect and timeline lists and the scene-building operations arrive with the map assembly work.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/descriptor_asset.h"

namespace OrvanClient {

class MapDesc : public engine::DescriptorAsset {
  ORVAN_TYPE(MapDesc)
 public:
  std::string _id;
  int32_t _width = 0, _height = 0;            // stored only
  int32_t _grid_width = 0, _grid_height = 0;  // stored only
  float _born_x = 0, _born_y = 0, _born_z = 0;
  std::string _gi_asset = "gi/light/GlobalGI.prefab";
  std::string _navigationAsset;
  std::vector<std::string> _lightMapList;    // position = lightmap index
  std::vector<std::string> _shadowMaskList;  // parallel to _lightMapList, may be shorter
  std::vector<std::string> _assetList;       // every asset the map needs, each once
};

}  // namespace OrvanClient

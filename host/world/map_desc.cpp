/*
 * Registers the map descriptor with the engine's type system and pairs each serialized field name
 * with its member, so that a map asset can be handled by field name.
 */
#include "host/world/map_desc.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(MapDesc, engine::DescriptorAsset, "OrvanClient.MapDesc", [](auto& t) {
  // Each string repeats its member's name exactly, so rename both together.
  t.Field("_id", &MapDesc::_id);
  t.Field("_width", &MapDesc::_width);
  t.Field("_height", &MapDesc::_height);
  t.Field("_grid_width", &MapDesc::_grid_width);
  t.Field("_grid_height", &MapDesc::_grid_height);
  t.Field("_born_x", &MapDesc::_born_x);
  t.Field("_born_y", &MapDesc::_born_y);
  t.Field("_born_z", &MapDesc::_born_z);
  t.Field("_gi_asset", &MapDesc::_gi_asset);
  t.Field("_navigationAsset", &MapDesc::_navigationAsset);
  t.Field("_lightMapList", &MapDesc::_lightMapList);
  t.Field("_shadowMaskList", &MapDesc::_shadowMaskList);
  t.Field("_assetList", &MapDesc::_assetList);
})

}  // namespace OrvanClient

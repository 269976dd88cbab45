#pragma once
// Baked navigation data: the Detour bytes as the baking tool wrote them, checked at load. The
// navigation mesh (nav_mesh.h) queries them once added.
#include <cstdint>
#include <string>

#include "engine/core/reflection.h"

namespace engine {

class NavMeshData : public Object {
  ORVAN_TYPE(NavMeshData)
 public:
  std::string bytes;  // the whole file
  bool tiled = false; // a tile set ("MSET") or tile cache ("NAVC") rather than one tile
  bool carvable = false;  // a tile cache: obstacles carve it
  int tileCount = 0;
  int version = 0;
};

}  // namespace engine

#pragma once
// A font asset: the TTF bytes; the text generator rasterises from them.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

class Font : public Object {
  ORVAN_TYPE(Font)
 public:
  std::vector<uint8_t> data;
};

}  // namespace engine

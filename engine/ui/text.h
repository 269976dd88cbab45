#pragma once
// A text label.
#include <string>

#include "engine/ui/graphic.h"

namespace engine {

class Text : public Graphic {
  ORVAN_TYPE(Text)
 public:
  std::string text;
  int fontSize = 14;
  bool supportRichText = true;
};

}  // namespace engine

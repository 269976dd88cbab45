#pragma once
// A text asset: the raw bytes of a text or binary file (.txt, .bytes, .json, .xml, .lua, .zip,
// .csv). Binary content is kept byte for byte; `text()` reads the same bytes as text.
#include <string>

#include "engine/core/reflection.h"

namespace engine {

// The name of its asset kind, which also reads any file asked for as a text asset.
inline constexpr const char* kTextAssetKind = "text";

class TextAsset : public Object {
  ORVAN_TYPE(TextAsset)
 public:
  std::string bytes;
  const std::string& text() const { return bytes; }
};

}  // namespace engine

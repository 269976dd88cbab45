#include "engine/assets/text_asset.h"

#include "engine/assets/descriptor_asset.h"

namespace engine {
ORVAN_DEFINE_TYPE(TextAsset, Object, "Engine.TextAsset", [](auto&) {})
ORVAN_DEFINE_TYPE(DescriptorAsset, Object, "Engine.DescriptorAsset", [](auto&) {})
}  // namespace engine

#include "engine/ui/font.h"

namespace engine {
ORVAN_DEFINE_TYPE(Font, Object, "Engine.Font", [](auto&) {})
}  // namespace engine

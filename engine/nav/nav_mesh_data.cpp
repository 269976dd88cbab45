/*
 * Defines the NavMeshData type over Object, with a callback that adds nothing.
 */
#include "engine/nav/nav_mesh_data.h"

namespace engine {
ORVAN_DEFINE_TYPE(NavMeshData, Object, "Engine.NavMeshData", [](auto&) {})
}  // namespace engine

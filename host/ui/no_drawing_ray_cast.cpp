/*
 * Registers the graphic's type with the engine, with no fields or methods listed.
 */
#include "host/ui/no_drawing_ray_cast.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(NoDrawingRayCast, engine::Graphic, "NoDrawingRayCast", [](auto&) {})

}  // namespace OrvanClient

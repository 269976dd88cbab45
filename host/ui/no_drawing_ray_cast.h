#pragma once
// An invisible UI graphic that only serves as a pointer target: nodes without a graphic of their
// own get one so that pointer events can reach their listeners. Its mesh stays empty; like every
// graphic it has a canvas renderer (added on wake when missing) and is a ray-cast target.
#include "engine/ui/graphic.h"

namespace OrvanClient {

class NoDrawingRayCast : public engine::Graphic {
  ORVAN_TYPE(NoDrawingRayCast)
 protected:
  void OnPopulateMesh(engine::VertexHelper& vh) override { vh.Clear(); }
};

}  // namespace OrvanClient

#pragma once
// The physics ray caster's number-based shortcut for scripts, attached to it as a method.
#include "engine/physics/physics_raycaster.h"

namespace OrvanClient {

class PhysicsRaycasterExtensions {
 public:
  // The ray caster's event mask becomes the layer mask with the bits of `mask`.
  static void SetMask(engine::PhysicsRaycaster* raycaster, int mask) { raycaster->SetEventMask(mask); }
};

}  // namespace OrvanClient

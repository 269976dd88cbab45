#pragma once

namespace engine {

class SceneObject;
class Node;

// Deep copy of a scene object tree through the reflected fields. References that point inside
// the original tree are remapped to the clone's counterparts; others are kept. The clone's root
// is named after the original with "(Clone)" appended.
SceneObject* Instantiate(SceneObject* original, Node* parent = nullptr, bool worldPositionStays = false);

}  // namespace engine

#pragma once
// Runs the layout of what changed. A change marks its object; the mark walks up to the topmost
// ancestor that is still inside layout groups (the layout root), and once per frame the canvas
// rebuild lays out every marked root before any graphic is rebuilt. Roots that nothing marked are
// not visited.
//
// One root's rebuild, in order: widths (children's figures first, then controllers from the root
// down: self controllers before groups on each object), then heights the same way.
#include <vector>

#include "engine/core/object.h"

namespace engine {

class RectNode;

class LayoutRebuilder {
 public:
  // Marks the layout root above `rect` (or `rect` itself when it has a controller) for the next
  // rebuild. Marks made while a rebuild runs are its own doing and are not kept.
  static void MarkLayoutForRebuild(RectNode* rect);
  // Lays out `layoutRoot` and its subtree now.
  static void ForceRebuildLayoutImmediate(RectNode* layoutRoot);
  // The canvas rebuild's layout step: every marked root still alive, parents before children.
  static void RebuildMarked();

  static bool isRebuilding();
  // The roots marked for the next rebuild (tests, tooling).
  static std::vector<RectNode*> MarkedRoots();
  // Roots laid out since the counter was last reset (tests: "only what changed").
  static long rebuildCount();
  static void ResetRebuildCount();
};

}  // namespace engine

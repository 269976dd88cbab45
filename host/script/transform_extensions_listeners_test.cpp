// The listener node operations with the event system on the engine's input queue: what they set
// up must be hit by the graphic ray caster, not only hold a callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/event_system/testing/ui_event_fixture.h"
#include "host/script/transform_extensions.h"
#include "host/ui/no_drawing_ray_cast.h"

namespace OrvanClient {
namespace {

using TE = TransformExtensions;

class ListenerOpsInputTest : public engine::testing::UIEventTest {
 protected:
  // A rect node covering screen pixels [x, x + w) x [y, y + h) with no graphic at all.
  engine::SceneObject* Bare(const char* name, float x, float y, float w, float h) {
    engine::SceneObject* so = Box(name, x, y, w, h);
    engine::Object::DestroyImmediate(so->GetComponent<engine::Image>());
    return so;
  }
  EventPosDelegate Note(const std::string& what) {
    return [this, what](float x, float y) { got.push_back(what + " " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  }
  std::vector<std::string> got;
};

TEST_F(ListenerOpsInputTest, ANodeWithoutAGraphicIsClickableThroughItsInvisibleTarget) {
  engine::SceneObject* hotspot = Bare("hotspot", 0, 0, 100, 100);
  engine::SceneObject* pad = Bare("pad", 200, 0, 100, 100);
  TE::AddClickEventListener(hotspot->node(), Note("hotspot"));
  TE::AddTouchDownListener(pad->node(), Note("pad"));  // no invisible target: nothing hits it
  Frames(1);
  Click(50, 50);
  Click(250, 50);
  EXPECT_EQ(got, (std::vector<std::string>{"hotspot 50,50"}));
  // Touch switched off through the node: the invisible target no longer takes the pointer.
  TE::SetTouchEnabled(hotspot->node(), false);
  EXPECT_FALSE(hotspot->GetComponent<NoDrawingRayCast>()->raycastTarget);
  Click(50, 50);
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(ListenerOpsInputTest, TheDragListenerOfANodeFollowsAPointerDrag) {
  engine::SceneObject* knob = Box("knob", 0, 0, 100, 100);
  TE::AddDragBeginListener(knob->node(), Note("begin"));
  TE::AddDragListener(knob->node(), Note("drag"));
  TE::AddDragEndListener(knob->node(), Note("end"));
  Frames(1);
  Down(10, 10);
  Move(60, 10);
  Up(60, 10);
  EXPECT_EQ(got, (std::vector<std::string>{"begin 60,10", "drag 60,10", "end 60,10"}));
}

}  // namespace
}  // namespace OrvanClient

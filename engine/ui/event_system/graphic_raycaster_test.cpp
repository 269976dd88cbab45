/*
 * Casts rays at a canvas built from plain boxes and compares the names hit, front first. Each test
 * lays out its boxes, runs a frame, then casts at chosen screen points; when objects are changed,
 * another frame runs before the next cast. The cases cover hit order, what takes a graphic out of
 * it, graphics turned to their back, and a canvas seen through a camera.
 */
#include "engine/ui/event_system/graphic_raycaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/camera.h"
#include "engine/ui/event_system/testing/ui_event_fixture.h"

namespace engine {
namespace {

// Refuses the left half of its rectangle, as a mask refuses what lies outside its shape.
class LeftHalfFilter : public Behaviour, public ICanvasRaycastFilter {
  ORVAN_TYPE(LeftHalfFilter)
 public:
  // The screen x where acceptance starts, not an offset inside the rectangle: with 130, a point at
  // x 120 is refused and one at x 130 passes.
  float edge = 0;
  bool IsRaycastLocationValid(Vector2 sp, const Camera*) const override { return sp.x >= edge; }
};
ORVAN_DEFINE_TYPE(LeftHalfFilter, Behaviour, "Test.LeftHalfFilter", [](auto&) {})

class GraphicRaycasterTest : public testing::UIEventTest {};

TEST_F(GraphicRaycasterTest, WhatTakesRayCastsAndInWhichOrder) {
  SceneObject* back = Box("back", 0, 0, 400, 300);
  SceneObject* panel = Box("panel", 50, 50, 200, 200);
  SceneObject* front = Box("front", 100, 100, 50, 50, panel);
  Frames(1);
  using Names = std::vector<std::string>;
  // Box positions are screen coordinates even for a child: front spans 100 to 150, so 120 lies
  // inside it, while 60 lies only in panel and back.
  EXPECT_EQ(Hits({120, 120}), (Names{"front", "panel", "back"})) << "later in the hierarchy is in front";
  EXPECT_EQ(Hits({60, 60}), (Names{"panel", "back"}));
  EXPECT_EQ(Hits({401, 60}), Names{}) << "off the screen";

  // The cases run one after another on the same three boxes, so every undo has to restore the
  // scene completely for the next case.
  struct Case {
    const char* what;
    std::function<void()> change, undo;
    Names expected;
  };
  // Declared outside the cases because one lambda creates the group and another destroys it.
  CanvasGroup* group = nullptr;
  Case cases[] = {
      {"raycastTarget off passes through", [&] { front->GetComponent<Image>()->raycastTarget = false; },
       [&] { front->GetComponent<Image>()->raycastTarget = true; }, {"panel", "back"}},
      {"an inactive object is not hit", [&] { front->SetActive(false); }, [&] { front->SetActive(true); },
       {"panel", "back"}},
      {"a disabled graphic is not hit", [&] { front->GetComponent<Image>()->SetEnabled(false); },
       [&] { front->GetComponent<Image>()->SetEnabled(true); }, {"panel", "back"}},
      {"a canvas group that does not block lets its subtree through",
       [&] { group = panel->AddComponent<CanvasGroup>(), group->blocksRaycasts = false; },
       [&] { Object::DestroyImmediate(group); }, {"back"}},
      {"a filter above refuses the point", [&] { panel->AddComponent<LeftHalfFilter>()->edge = 130; },
       [&] { Object::DestroyImmediate(panel->GetComponent<LeftHalfFilter>()); }, {"back"}},
      {"a filter of the graphic's own object refuses it", [&] { back->AddComponent<LeftHalfFilter>()->edge = 130; },
       [&] { Object::DestroyImmediate(back->GetComponent<LeftHalfFilter>()); }, {"front", "panel"}},
      {"a disabled ray caster sees nothing", [&] { raycaster->SetEnabled(false); },
       [&] { raycaster->SetEnabled(true); }, {}},
  };
  for (Case& c : cases) {
    c.change();
    Frames(1);
    EXPECT_EQ(Hits({120, 120}), c.expected) << c.what;
    c.undo();
    Frames(1);
    // Checks the undo itself, so that a change left behind is reported under its own case and not
    // under a later one.
    EXPECT_EQ(Hits({120, 120}), (Names{"front", "panel", "back"})) << "after: " << c.what;
  }
}

TEST_F(GraphicRaycasterTest, AGraphicSeenFromBehindIsNotHit) {
  SceneObject* card = Box("card", 0, 0, 100, 100);
  Frames(1);
  EXPECT_EQ(Hits({50, 50}).size(), 1u);
  card->node()->SetLocalEulerAngles({0, 180, 0});
  // The card turns about its left edge, which swings it from 0..100 to -100..0; moving it by its
  // width of 100 covers (50, 50) again.
  card->node()->SetLocalPosition(card->node()->localPosition() + Vector3{100, 0, 0});  // the same pixels
  Frames(1);
  EXPECT_TRUE(Hits({50, 50}).empty());
  // No frame is needed before the next cast, since the flag is read when the cast is made.
  raycaster->ignoreReversedGraphics = false;
  EXPECT_EQ(Hits({50, 50}).size(), 1u);
}

TEST_F(GraphicRaycasterTest, ACameraCanvasReportsDistanceAndTheWorldPointHit) {
  SceneObject* camObj = SceneObject::Create("ui camera");
  Camera* cam = camObj->AddComponent<Camera>();
  camObj->node()->SetLocalPosition({0, 0, -10});
  canvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
  canvas->worldCamera = cam;
  // From a camera at z -10, a plane 50 ahead lies at z 40, the world z expected below.
  canvas->planeDistance = 50;
  Box("button", 150, 100, 100, 100);
  Frames(1);
  PointerEventData data(events);
  data.position = {200, 150};
  std::vector<RaycastResult> results;
  events->RaycastAll(data, results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NEAR(results[0].distance, 50 - cam->nearClipPlane, 1e-3) << "from the near plane, as colliders are measured";
  EXPECT_NEAR(results[0].worldPosition.z, 40, 1e-3);
  EXPECT_EQ(results[0].module.get(), raycaster);
  EXPECT_EQ(raycaster->eventCamera(), cam);
  EXPECT_EQ(results[0].worldNormal, (Vector3{0, 0, -1}));
  EXPECT_EQ(raycaster->sortOrderPriority(), INT_MIN) << "a camera canvas sorts by its camera";
}

}  // namespace
}  // namespace engine

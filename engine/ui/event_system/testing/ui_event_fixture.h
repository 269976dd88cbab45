#pragma once
// A 400 x 300 screen with an event system on the engine's input queue and an overlay canvas with
// its graphic ray caster; Box() places an image by its screen rectangle. Pointer events are
// pushed into the real input queue and delivered by running frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system/event_system.h"
#include "engine/ui/event_system/graphic_raycaster.h"
#include "engine/ui/event_system/standalone_input_module.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_node.h"

namespace engine::testing {

class UIEventTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Input::Reset();
    Input::Attach();
    Application::SetScreenSize(400, 300);
    SceneObject* es = SceneObject::Create("EventSystem");
    events = es->AddComponent<EventSystem>();
    module = es->AddComponent<StandaloneInputModule>();
    SceneObject* c = SceneObject::Create("Canvas", RectNode::StaticType());
    canvas = c->AddComponent<Canvas>();
    raycaster = c->AddComponent<GraphicRaycaster>();
  }
  void TearDown() override {
    Input::Reset();
    EngineTest::TearDown();
  }
  // An image covering screen pixels [x, x + w) x [y, y + h), under `parent` (the canvas when null).
  SceneObject* Box(const char* name, float x, float y, float w, float h, SceneObject* parent = nullptr) {
    SceneObject* so = SceneObject::Create(name, RectNode::StaticType());
    auto* r = static_cast<RectNode*>(so->node());
    r->SetParent(parent ? parent->node() : canvas->node(), false);
    r->SetAnchorMin({0, 0});
    r->SetAnchorMax({0, 0});
    r->SetPivot({0, 0});
    r->SetSizeDelta({w, h});
    Vector2 origin{0, 0};
    for (SceneObject* p = parent; p; p = p->node()->parent() ? p->node()->parent()->sceneObject() : nullptr) {
      if (p->GetComponent<Canvas>()) break;
      auto* pr = static_cast<RectNode*>(p->node());
      origin = origin + pr->anchoredPosition();
    }
    r->SetAnchoredPosition(Vector2{x, y} - origin);
    so->AddComponent<Image>();
    return so;
  }
  // The names of the objects a pointer at `at` hits, front first.
  std::vector<std::string> Hits(Vector2 at) {
    PointerEventData data(events);
    data.position = at;
    std::vector<RaycastResult> results;
    events->RaycastAll(data, results);
    std::vector<std::string> names;
    for (const auto& r : results) names.push_back(r.sceneObject->name());
    return names;
  }
  static void Push(InputEventType type, int id, float x, float y) {
    InputEvent e;
    e.type = type;
    e.pointerId = id;
    e.x = x;
    e.y = y;
    Input::Push(e);
  }
  // One input line per frame, as a scripted input file plays.
  void Down(float x, float y, int id = 0) { Push(InputEventType::PointerDown, id, x, y), Frames(1); }
  void Move(float x, float y, int id = 0) { Push(InputEventType::PointerMove, id, x, y), Frames(1); }
  void Up(float x, float y, int id = 0) { Push(InputEventType::PointerUp, id, x, y), Frames(1); }
  void Click(float x, float y, int id = 0) { Down(x, y, id), Up(x, y, id); }
  static void PushKey(InputEventType type, const std::string& key) {
    InputEvent e;
    e.type = type;
    e.key = key;
    Input::Push(e);
  }
  // A key pressed and released in one frame.
  void Key(const std::string& key) {
    PushKey(InputEventType::KeyDown, key);
    PushKey(InputEventType::KeyUp, key);
    Frames(1);
  }
  // A key going down (or up), in a frame of its own.
  void Hold(const std::string& key, bool down) {
    PushKey(down ? InputEventType::KeyDown : InputEventType::KeyUp, key);
    Frames(1);
  }
  void Type(const std::string& text) {
    InputEvent e;
    e.type = InputEventType::Text;
    e.text = text;
    Input::Push(e);
    Frames(1);
  }

  EventSystem* events = nullptr;
  StandaloneInputModule* module = nullptr;
  Canvas* canvas = nullptr;
  GraphicRaycaster* raycaster = nullptr;
};

}  // namespace engine::testing

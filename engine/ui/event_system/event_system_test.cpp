/*
 * Checks how events reach handlers, how selection changes, and how ray cast results are ordered.
 * Recorder components append the events they get to one shared list, so a test compares both which
 * handlers ran and in what order. ListedRaycaster reports prepared hits, which lets the ordering
 * test run without real graphics or colliders. SetUp empties the shared list before each test, and
 * a test clears it itself where it needs a fresh start between steps.
 */
#include "engine/ui/event_system/event_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/render/camera.h"
#include "engine/ui/event_system/execute_events.h"

namespace engine {
namespace {

std::vector<std::string> gCalls;

// Records every event it gets as "<object>.<tag>:<event>".
class Recorder : public Behaviour, public IPointerClickHandler, public IPointerDownHandler,
                 public ISelectHandler, public IDeselectHandler {
  ORVAN_TYPE(Recorder)
 public:
  // Tells apart several recorders on one object, as in panel.a:click and panel.c:click.
  std::string tag = "r";
  bool throws = false;
  Ref<Component> destroyOnClick;
  Ref<SceneObject> selectOnSelect;
  void OnPointerClick(PointerEventData&) override {
    // Noted before the destroy and the throw, so the call is on record whatever follows.
    Note("click");
    if (Component* c = destroyOnClick.get()) Object::DestroyImmediate(c);
    if (throws) throw std::runtime_error("handler broke");
  }
  void OnPointerDown(PointerEventData&) override { Note("down"); }
  void OnSelect(BaseEventData& e) override {
    Note("select");
    // Runs while the outer selection is still in progress, which is the nested call that must be
    // refused.
    if (selectOnSelect) e.eventSystem()->SetSelectedGameObject(selectOnSelect.get());
  }
  void OnDeselect(BaseEventData&) override { Note("deselect"); }

 private:
  void Note(const char* what) { gCalls.push_back(sceneObject()->name() + "." + tag + ":" + what); }
};
ORVAN_DEFINE_TYPE(Recorder, Behaviour, "Test.Recorder", [](auto&) {})

// A ray caster that reports the results it is given: the ordering rules are what is tested.
class ListedRaycaster : public BaseRaycaster {
  ORVAN_TYPE(ListedRaycaster)
 public:
  std::vector<RaycastResult> hits;
  Ref<Camera> camera;
  // The lowest int, so a caster given a priority such as 2 sorts in front of one left at the
  // default.
  int sortPriority = INT_MIN;
  void Raycast(const PointerEventData&, std::vector<RaycastResult>& results) override {
    for (RaycastResult r : hits) {
      // The comparer reads cameras and priorities through module, so each copied hit must name
      // this caster.
      r.module = this;
      results.push_back(r);
    }
  }
  Camera* eventCamera() const override { return camera.get(); }
  int sortOrderPriority() const override { return sortPriority; }
};
ORVAN_DEFINE_TYPE(ListedRaycaster, BaseRaycaster, "Test.ListedRaycaster", [](auto&) {})

class EventSystemTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gCalls.clear();
  }
  static SceneObject* Make(const char* name, SceneObject* parent = nullptr) {
    SceneObject* so = SceneObject::Create(name);
    if (parent) so->node()->SetParent(parent->node());
    return so;
  }
  static Recorder* Rec(SceneObject* so, const char* tag) {
    auto* r = so->AddComponent<Recorder>();
    r->tag = tag;
    return r;
  }
};

TEST_F(EventSystemTest, TheFirstObjectUpTheHierarchyWithAHandlerGetsTheEventOnAllItsHandlers) {
  SceneObject* top = Make("top");
  SceneObject* panel = Make("panel", top);
  SceneObject* label = Make("label", panel);
  Rec(top, "a");
  // Three recorders on panel with b disabled: the event must go to a and c and must not climb on
  // to top.
  Rec(panel, "a");
  Recorder* off = Rec(panel, "b");
  Rec(panel, "c");
  off->SetEnabled(false);
  PointerEventData data;

  // label has no handler, so the search climbs one step and stops at panel.
  EXPECT_EQ(ExecuteEvents::GetEventHandler<IPointerClickHandler>(label), panel);
  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(label, data, ExecuteEvents::pointerClickHandler), panel);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"panel.a:click", "panel.c:click"}))
      << "every enabled handler of that object in component order, none above it";

  gCalls.clear();
  EXPECT_FALSE(ExecuteEvents::Execute(label, data, ExecuteEvents::pointerClickHandler)) << "no handler of its own";
  EXPECT_TRUE(gCalls.empty());

  gCalls.clear();
  // This makes label inactive in the hierarchy as well. The search still climbs past both, since
  // Parent follows nodes whether or not they are active, and top takes the click.
  panel->SetActive(false);
  EXPECT_FALSE(ExecuteEvents::CanHandle<IPointerClickHandler>(panel)) << "an inactive object takes no events";
  EXPECT_EQ(ExecuteEvents::ExecuteHierarchy(label, data, ExecuteEvents::pointerClickHandler), top);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"top.a:click"}));
  EXPECT_EQ(ExecuteEvents::GetEventHandler(label, ExecuteEvents::beginDragHandler), nullptr) << "nobody drags";
}

TEST_F(EventSystemTest, AFailingOrDestroyingHandlerDoesNotStopTheOthers) {
  ScopedLogCapture log;
  SceneObject* so = Make("button");
  Recorder* a = Rec(so, "a");
  Recorder* b = Rec(so, "b");
  Rec(so, "c");
  a->throws = true;
  // a first destroys b and then throws, so one click covers both cases. b is already in the
  // collected list by then, and its weak handle reads null.
  a->destroyOnClick = b;
  PointerEventData data;
  EXPECT_TRUE(ExecuteEvents::Execute(so, data, ExecuteEvents::pointerClickHandler));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"button.a:click", "button.c:click"}))
      << "b was destroyed by a and is skipped; c still runs after a threw";
  EXPECT_TRUE(log->Contains(LogLevel::Error, "event handler failed: handler broke"));
}

TEST_F(EventSystemTest, SelectionDeselectsTheOldObjectFirstAndRefusesToSelectFromAHandler) {
  ScopedLogCapture log;
  EventSystem* es = Make("events")->AddComponent<EventSystem>();
  EXPECT_EQ(EventSystem::current(), es);
  SceneObject* first = Make("first");
  SceneObject* second = Make("second");
  Rec(first, "r");
  Recorder* r2 = Rec(second, "r");

  es->SetSelectedGameObject(first);
  es->SetSelectedGameObject(first);  // already selected: nothing
  es->SetSelectedGameObject(second);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"first.r:select", "first.r:deselect", "second.r:select"}));
  EXPECT_EQ(es->currentSelectedGameObject(), second);

  gCalls.clear();
  r2->selectOnSelect = first;
  // second is still selected here; without clearing it first, selecting it again would return
  // early and send no event.
  es->SetSelectedGameObject(nullptr);
  es->SetSelectedGameObject(second);
  EXPECT_EQ(es->currentSelectedGameObject(), second) << "the nested selection was refused";
  EXPECT_TRUE(log->Contains(LogLevel::Error, "while already selecting an object"));
  // The refused call returns before touching the flag, and the outer one resets it at its end.
  EXPECT_FALSE(es->alreadySelecting());

  Object::DestroyImmediate(second);
  EXPECT_EQ(es->currentSelectedGameObject(), nullptr) << "a destroyed selection reads as none";
}

TEST_F(EventSystemTest, RaycastAllOrdersResultsFrontFirst) {
  EventSystem* es = Make("events")->AddComponent<EventSystem>();
  auto camera = [](float depth) {
    Camera* c = SceneObject::Create("cam")->AddComponent<Camera>();
    c->depth = depth;
    return c;
  };
  auto caster = [](Camera* cam, int sortPriority, std::vector<RaycastResult> hits) {
    auto* r = SceneObject::Create("caster")->AddComponent<ListedRaycaster>();
    r->camera = cam;
    r->sortPriority = sortPriority;
    r->hits = std::move(hits);
    return r;
  };
  auto hit = [](const char* name, float distance, int depth = 0, int layer = 0, int order = 0, int index = 0) {
    RaycastResult r;
    r.sceneObject = SceneObject::Create(name);
    r.distance = distance;
    r.depth = depth;
    r.sortingLayer = layer;
    r.sortingOrder = order;
    r.index = index;
    return r;
  };
  Camera* world = camera(0);
  Camera* ui = camera(1);
  // Each row: what the rule is, the ray casters' hits in the order they report them, and the
  // front-to-back order expected.
  caster(world, INT_MIN, {hit("near collider", 1), hit("far collider", 9)});
  // Order 3 puts the sorted-up hit ahead of depth 5, and depth 5 goes ahead of depth 1 at the same
  // distance of 100.
  caster(ui, INT_MIN, {hit("ui behind", 100, 1), hit("ui front", 100, 5), hit("ui sorted up", 100, 0, 0, 3)});
  caster(nullptr, 2, {hit("overlay low", 0)});
  caster(nullptr, 7, {hit("overlay high", 0)});
  // A second caster on the world camera. Both hits are at distance 1, so index 0 must overtake
  // index 1 although it is reported later.
  caster(world, INT_MIN, {hit("same distance second", 1, 0, 0, 0, 1), hit("same distance first", 1, 0, 0, 0, 0)});

  PointerEventData data(es);
  std::vector<RaycastResult> results;
  es->RaycastAll(data, results);
  std::vector<std::string> names;
  for (const auto& r : results) names.push_back(r.sceneObject->name());
  // The two camera-less overlays come first among themselves by priority; a camera of higher depth
  // wins over a lower one; sorting order beats depth; within one canvas depth decides; then
  // distance; then each caster's own order.
  ASSERT_EQ(names.size(), 9u);
  // names is captured by reference, so the same lambda works on the refilled list below. A missing
  // name would give 9, the end position, hence the size check first.
  auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("overlay high"), pos("overlay low"));
  EXPECT_LT(pos("ui sorted up"), pos("ui front"));
  EXPECT_LT(pos("ui front"), pos("ui behind"));
  EXPECT_LT(pos("ui behind"), pos("near collider")) << "the UI camera has the higher depth";
  EXPECT_LT(pos("near collider"), pos("far collider"));
  EXPECT_LT(pos("same distance first"), pos("same distance second"));
  EXPECT_LT(pos("near collider"), pos("far collider"));

  ui->depth = -1;  // the UI camera now renders under the world camera
  es->RaycastAll(data, results);
  names.clear();
  for (const auto& r : results) names.push_back(r.sceneObject->name());
  // World depth 0 now beats UI depth -1, so even the collider at distance 9 goes ahead of the UI
  // hit with sorting order 3.
  EXPECT_LT(pos("far collider"), pos("ui sorted up"));
}

}  // namespace
}  // namespace engine

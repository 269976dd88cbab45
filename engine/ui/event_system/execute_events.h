#pragma once
// Sending an event to an object: every active and enabled component of the target that handles
// the kind gets it, in component order. ExecuteHierarchy sends it to the first object, from the
// target up through its ancestors, that has such a handler, and says which object that was.
//
//   ExecuteEvents::Execute(button, data, ExecuteEvents::pointerClickHandler);
//   SceneObject* took = ExecuteEvents::ExecuteHierarchy(hit, data, ExecuteEvents::pointerDownHandler);
//
// A handler that throws is logged and the others still run. A handler may destroy objects: a
// component destroyed by an earlier handler of the same send is skipped.
#include <functional>
#include <type_traits>
#include <vector>

#include "engine/ui/event_system/event_interfaces.h"

namespace engine {

class ExecuteEvents {
 public:
  static constexpr auto pointerEnterHandler = &IPointerEnterHandler::OnPointerEnter;
  static constexpr auto pointerExitHandler = &IPointerExitHandler::OnPointerExit;
  static constexpr auto pointerDownHandler = &IPointerDownHandler::OnPointerDown;
  static constexpr auto pointerUpHandler = &IPointerUpHandler::OnPointerUp;
  static constexpr auto pointerClickHandler = &IPointerClickHandler::OnPointerClick;
  static constexpr auto initializePotentialDrag = &IInitializePotentialDragHandler::OnInitializePotentialDrag;
  static constexpr auto beginDragHandler = &IBeginDragHandler::OnBeginDrag;
  static constexpr auto dragHandler = &IDragHandler::OnDrag;
  static constexpr auto endDragHandler = &IEndDragHandler::OnEndDrag;
  static constexpr auto dropHandler = &IDropHandler::OnDrop;
  static constexpr auto scrollHandler = &IScrollHandler::OnScroll;
  static constexpr auto updateSelectedHandler = &IUpdateSelectedHandler::OnUpdateSelected;
  static constexpr auto selectHandler = &ISelectHandler::OnSelect;
  static constexpr auto deselectHandler = &IDeselectHandler::OnDeselect;
  static constexpr auto moveHandler = &IMoveHandler::OnMove;
  static constexpr auto submitHandler = &ISubmitHandler::OnSubmit;
  static constexpr auto cancelHandler = &ICancelHandler::OnCancel;

  // True when the target had at least one handler of the kind (each of them got the event).
  template <typename H, typename D, typename E>
  static bool Execute(SceneObject* target, E& eventData, void (H::*fn)(D&)) {
    static_assert(std::is_base_of_v<D, E>, "the event data is not of the kind the handler takes");
    std::vector<Ref<Component>> handlers;
    Collect(target, handlers, [](Component* c) { return dynamic_cast<H*>(c) != nullptr; });
    for (const Ref<Component>& ref : handlers) {
      Component* c = ref.get();
      if (!c || !Receives(c)) continue;
      Call([&] { (dynamic_cast<H*>(c)->*fn)(eventData); });
    }
    return !handlers.empty();
  }

  // The first object from `root` up that has a handler of the kind gets the event; that object,
  // or null when none has one.
  template <typename H, typename D, typename E>
  static SceneObject* ExecuteHierarchy(SceneObject* root, E& eventData, void (H::*fn)(D&)) {
    SceneObject* target = GetEventHandler<H>(root);
    if (target) Execute(target, eventData, fn);
    return target;
  }

  template <typename H>
  static bool CanHandle(SceneObject* so) {
    std::vector<Ref<Component>> handlers;
    Collect(so, handlers, [](Component* c) { return dynamic_cast<H*>(c) != nullptr; });
    return !handlers.empty();
  }
  // The same for a handler kind named by its member (ExecuteEvents::pointerClickHandler).
  template <typename H, typename D>
  static bool CanHandle(SceneObject* so, void (H::*)(D&)) { return CanHandle<H>(so); }

  // The first object from `root` up that has a handler of the kind; null when none.
  template <typename H>
  static SceneObject* GetEventHandler(SceneObject* root) {
    for (SceneObject* so = root; so; so = Parent(so))
      if (CanHandle<H>(so)) return so;
    return nullptr;
  }
  template <typename H, typename D>
  static SceneObject* GetEventHandler(SceneObject* root, void (H::*)(D&)) { return GetEventHandler<H>(root); }

 private:
  // The target's components that match and would receive an event now (the object active in
  // the hierarchy, behaviours enabled), in component order.
  static void Collect(SceneObject* target, std::vector<Ref<Component>>& out, bool (*match)(Component*));
  static bool Receives(Component* c);
  static SceneObject* Parent(SceneObject* so);
  static void Call(const std::function<void()>& fn);
};

}  // namespace engine

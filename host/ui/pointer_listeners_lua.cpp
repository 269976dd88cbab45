// The pointer listeners as scripts reach them (BindCustom 4, 6, 8, 25, 33) and the invisible
// pointer target (19). Callback fields take Lua functions; assigning one replaces what was there.
#include "engine/lua/lua.h"
#include "host/ui/no_drawing_ray_cast.h"
#include "host/ui/pointer_listeners.h"

namespace OrvanClient {
namespace {

using engine::AxisEventData;
using engine::BaseEventData;
using engine::PointerEventData;
using engine::lua::ClassBuilder;

// The handlers scripts may call themselves, with an event of their own.
template <typename L>
void PointerHandlers(ClassBuilder<L>& b) {
  // The handlers take a reference, so a null event has to be stopped here; the call then does
  // nothing. L must have all four handlers for this to compile.
  b.Method("OnPointerClick", [](L* l, PointerEventData* e) { if (e) l->OnPointerClick(*e); }, "eventData")
      .Method("OnPointerDown", [](L* l, PointerEventData* e) { if (e) l->OnPointerDown(*e); }, "eventData")
      .Method("OnPointerUp", [](L* l, PointerEventData* e) { if (e) l->OnPointerUp(*e); }, "eventData")
      .Method("OnMove", [](L* l, AxisEventData* e) { if (e) l->OnMove(*e); }, "eventData");
}
// Separate from PointerHandlers because DragEventTriggerListener has only the drag handlers, while
// EventTriggerListener takes both sets.
template <typename L>
void DragHandlers(ClassBuilder<L>& b) {
  b.Method("OnBeginDrag", [](L* l, PointerEventData* e) { if (e) l->OnBeginDrag(*e); }, "eventData")
      .Method("OnEndDrag", [](L* l, PointerEventData* e) { if (e) l->OnEndDrag(*e); }, "eventData")
      .Method("OnDrag", [](L* l, PointerEventData* e) { if (e) l->OnDrag(*e); }, "eventData");
}

// The click times, the repetition counter and the timed steps are not bound here, as the handlers
// keep them in step with each other.
void BindClickListener(lua_State* L) {
  using C = ClickEventTriggerListener;
  ClassBuilder<C> b(L);
  // Get returns the same listener for a node as long as it has one, so two scripts using one node
  // share its callbacks and the later assignment wins. Callbacks with arguments are bound with
  // Callback, which names them, and those without with Field.
  b.Static("Get", &C::Get, "t -> listener", "the node's listener, added when missing")
      .Method("SetTouchEnable", &C::SetTouchEnable, "val")
      .Method("SetPointerEventData", &C::SetPointerEventData, "x, y", "a click at the screen point")
      .Method("ClearLongPressEvent", &C::ClearLongPressEvent, nullptr, "stops the long-press repetition")
      .Field("touchEnable", &C::touchEnable)
      .Callback("onClick", &C::onClick, "x, y")
      .Field("onDoubleClick", &C::onDoubleClick)
      .Callback("onTouchDown", &C::onTouchDown, "x, y")
      .Callback("onTouchUp", &C::onTouchUp, "x, y")
      .Callback("onMove", &C::onMove, "x, y", "the move vector")
      .Callback("onLongPress", &C::onLongPress, "count")
      .Field("onLongPressEnd", &C::onLongPressEnd);
  // The builder has a name so that the helper can add to the same class after the chain above.
  PointerHandlers(b);
}

void BindDragListener(lua_State* L) {
  using C = DragEventTriggerListener;
  ClassBuilder<C> b(L);
  b.Static("Get", &C::Get, "t -> listener", "the node's listener, added when missing")
      .Method("SetTouchEnable", &C::SetTouchEnable, "val")
      .Field("touchEnable", &C::touchEnable)
      .Callback("onDragBegin", &C::onDragBegin, "x, y")
      .Callback("onDragEnd", &C::onDragEnd, "x, y")
      .Callback("onDrag", &C::onDrag, "x, y");
  DragHandlers(b);
}

// Unlike on the click listener, onClick has no arguments here and is therefore a Field; a script
// that needs the position must use ClickEventTriggerListener or the down and up callbacks.
void BindEventListener(lua_State* L) {
  using C = EventTriggerListener;
  ClassBuilder<C> b(L);
  b.Static("Get", &C::Get, "t -> listener", "the node's listener, added when missing")
      .Method("SetTouchEnable", &C::SetTouchEnable, "val")
      .Field("touchEnable", &C::touchEnable)
      .Field("onClick", &C::onClick)
      .Field("onDoubleClick", &C::onDoubleClick)
      .Callback("onTouchDown", &C::onTouchDown, "x, y")
      .Callback("onTouchUp", &C::onTouchUp, "x, y")
      .Callback("onMove", &C::onMove, "x, y", "the move vector")
      .Callback("onDragBegin", &C::onDragBegin, "x, y")
      .Callback("onDragEnd", &C::onDragEnd, "x, y")
      .Callback("onDrag", &C::onDrag, "x, y");
  // Both helpers add to one builder, which gives the class all seven event handlers.
  PointerHandlers(b);
  DragHandlers(b);
}

// The only callable handler is OnSubmit, and there is no touchEnable to set: an assigned onSubmit
// is called on each submit.
void BindSubmitListener(lua_State* L) {
  using C = SubmitEventTriggerListener;
  ClassBuilder<C>(L)
      .Static("Get", &C::Get, "t -> listener", "the node's listener, added when missing")
      .Method("OnSubmit", [](C* l, BaseEventData* e) { if (e) l->OnSubmit(*e); }, "eventData")
      .Field("onSubmit", &C::onSubmit);
}

// This class has no Get, so a script must obtain the component in another way. The scale and the
// masks are bound as setters only, and a new value counts from the next click.
void BindRenderTextureListener(lua_State* L) {
  using C = RenderTextureEventTriggerListener;
  ClassBuilder<C>(L)
      .Method("SetScale", &C::SetScale, "scale", "screen points are multiplied by it")
      .Method("SetLayer", &C::SetLayer, "layerMask", "the layers a forwarded click may reach")
      .Method("IgnoreLayer", &C::IgnoreLayer, "layerMask", "layers passed over")
      .Method("OnPointerClick", [](C* l, PointerEventData* e) { if (e) l->OnPointerClick(*e); }, "eventData");
}

// The braces matter: with parentheses the statement would declare a variable named L instead of
// building from the parameter. The chained binders above are free of this, since a member call
// follows.
void BindNoDrawingRayCast(lua_State* L) { ClassBuilder<NoDrawingRayCast>{L}; }

}  // namespace

// The binders have internal linkage and nothing else here calls them, so a new one needs its own
// line in this list to be reached.
ORVAN_LUA_BIND(BindCustom, 4, BindClickListener)
ORVAN_LUA_BIND(BindCustom, 6, BindDragListener)
ORVAN_LUA_BIND(BindCustom, 8, BindEventListener)
ORVAN_LUA_BIND(BindCustom, 19, BindNoDrawingRayCast)
ORVAN_LUA_BIND(BindCustom, 25, BindSubmitListener)
ORVAN_LUA_BIND(BindCustom, 33, BindRenderTextureListener)

}  // namespace OrvanClient

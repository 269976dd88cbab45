// TransformExtensions over the UI controls, attached to Engine.Node beside the others
// (BindEngine, position 4).
#include "engine/lua/lua.h"
#include "host/script/transform_extensions.h"

namespace OrvanClient {
namespace {

using engine::Node;
using engine::lua::ClassBuilder;
using TE = TransformExtensions;

// Makes the input field, toggle and slider operations callable as methods of a script's node. Each
// entry pairs a script name with its function and, where useful, a parameter string and a
// description. The descriptions say whether earlier handlers stay, because the input field
// operations add handlers while the toggle and slider ones replace them.
void BindControlOps(lua_State* L) {
  // Other functions add methods to the same Node class, so new names must not clash with theirs.
  ClassBuilder<Node>(L)
      .Method("ActivateInputField", &TE::ActivateInputField, nullptr, "focuses the node's input field")
      .Method("AddInputValueChangeEventListener", &TE::AddInputValueChangeEventListener, "action: fun()",
              "adds to the input field's value-changed event; earlier handlers stay")
      .Method("AddInputEndEditEventListener", &TE::AddInputEndEditEventListener, "action: fun()",
              "adds to the input field's end-edit event; earlier handlers stay")
      .Method("AddValueChangedListener", &TE::AddValueChangedListener, "action: fun(isOn: boolean)",
              "the toggle's only value-changed handler")
      .Method("SetSelected", &TE::SetSelected, "val", "the toggle's on state")
      .Method("SetSliderValue", &TE::SetSliderValue, "val")
      .Method("SetSliderMinValue", &TE::SetSliderMinValue, "val")
      .Method("SetSliderMaxValue", &TE::SetSliderMaxValue, "val")
      .Method("AddSliderValueChangedListener", &TE::AddSliderValueChangedListener, "action: fun(value: number)",
              "the slider's only value-changed handler");
}

}  // namespace

// Without this registration the function above would not be used and scripts would miss these
// methods.
ORVAN_LUA_BIND(BindEngine, 4, BindControlOps)

}  // namespace OrvanClient

// The node operations over the UI controls, and the controls' own bindings, as scripts use them.
#include <gtest/gtest.h>

#include <string>

#include "engine/lua/testing/lua_test_support.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"

namespace OrvanClient {
namespace {

// Runs Lua chunks that use the controls as a script would, and compares all they noted as one
// comma-joined string. The expected strings therefore fix both the values and the order in which
// handlers ran.
class ControlOpsLuaTest : public engine::LuaTest {
 protected:
  // Runs a chunk that leaves its findings in `got` and returns them.
  std::string Run(const std::string& chunk) {
    // The got table is global so that the second DoString can read it, while note is local and
    // visible only because the chunk is joined to the same source. A failing chunk returns its
    // error text, which then shows up in the comparison.
    if (!server.DoString("got = {}\nlocal function note(s) got[#got + 1] = tostring(s) end\n" + chunk)) return "error: " + errors;
    EXPECT_TRUE(server.DoString("return table.concat(got, ',')", "=got", 1)) << errors;
    // Copied before the pop, since Lua may free the string once it has left the stack.
    std::string out = lua_tostring(server.L(), -1);
    lua_pop(server.L(), 1);
    return out;
  }
};

// The 0 in "changed0" shows that the action gets no arguments. The limit of 1 cuts "ab" to "a",
// the integer type then drops the "a", and "x5" comes through as "5"; each of these changes runs
// both handlers. No "end" entry appears because editing never ends here.
TEST_F(ControlOpsLuaTest, InputFieldTextAndListeners) {
  EXPECT_EQ(Run(R"(
    local so = Engine.SceneObject.New("field")
    local label = Engine.SceneObject.New("label")
    label.node:SetParent(so.node, false)
    local field = so:AddComponent(Engine.UI.InputField)
    field.textComponent = label:AddComponent(Engine.UI.Text)
    local node = so.node
    node:AddInputValueChangeEventListener(function(...) note("changed" .. select("#", ...)) end)
    node:AddInputValueChangeEventListener(function() note("again") end)  -- both stay
    node:AddInputEndEditEventListener(function() note("ended") end)
    field.onEndEdit:AddListener(function(text) note("end " .. text) end)
    node:SetText("ab")
    node:SetText("ab")  -- the same text: nothing changes
    note(node:GetText())
    note(label.node:GetText())
    node:ActivateInputField()  -- no event system: nothing to focus through
    note(field.isFocused)
    field.characterLimit = 1
    note(field.text)
    field.contentType = Engine.UI.InputFieldContentType.IntegerNumber  -- what it holds must pass
    node:SetText("x5")
    note(node:GetText())
  )"), "changed0,again,ab,ab,false,changed0,again,a,changed0,again,changed0,again,5");
}

// The handlers noting "first" and "old" never appear because the second call replaced them, while
// "added" runs beside "second" since it was put on the event directly. At the end 7.4 is rounded
// to 7, and between the limits 5 and 10 that is (7 - 5) / 5 = 0.40.
TEST_F(ControlOpsLuaTest, ToggleAndSliderOperationsReplaceTheirHandlers) {
  EXPECT_EQ(Run(R"(
    local t = Engine.SceneObject.New("toggle")
    local toggle = t:AddComponent(Engine.UI.Toggle)
    t.node:AddValueChangedListener(function(on) note("first " .. tostring(on)) end)
    t.node:AddValueChangedListener(function(on) note("second " .. tostring(on)) end)
    t.node:SetSelected(true)
    note(toggle.isOn)
    toggle.onValueChanged:AddListener(function(on) note("added " .. tostring(on)) end)
    toggle.isOn = false

    local s = Engine.SceneObject.New("slider")
    local slider = s:AddComponent(Engine.UI.Slider)
    s.node:AddSliderValueChangedListener(function(v) note("old " .. v) end)
    s.node:AddSliderValueChangedListener(function(v) note("value " .. v) end)
    s.node:SetSliderMaxValue(10)
    s.node:SetSliderValue(4)
    s.node:SetSliderMinValue(5)  -- the value follows the limits
    note(slider.value)
    slider.wholeNumbers = true
    slider.value = 7.4
    note(string.format("%.2f", slider.normalizedValue))
    Engine.SceneObject.New("plain").node:SetSliderValue(3)  -- no slider: nothing
  )"), "second true,true,second false,added false,value 4.0,value 5.0,5.0,value 7.0,0.40");
}

}  // namespace
}  // namespace OrvanClient

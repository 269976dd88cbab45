// The input field's enumerations, events and members that reflection cannot state
// (BindEngineUI, position 5).
#include "engine/ui/input_field.h"
#include "engine/ui/selectable_lua.h"
#include "engine/ui/text.h"

namespace engine::lua {
namespace {

// The enumeration names and numbers below repeat those declared in InputField by hand. Nothing
// ties the two together, so a value added, renamed or renumbered there has to be changed here too,
// or scripts will pass a number that means something else in C++.
void BindInputField(lua_State* L) {
  RegisterEnum(L, "Engine.UI.InputFieldContentType",
               {{"Standard", 0}, {"Autocorrected", 1}, {"IntegerNumber", 2}, {"DecimalNumber", 3},
                {"Alphanumeric", 4}, {"Name", 5}, {"EmailAddress", 6}, {"Password", 7}, {"Pin", 8}, {"Custom", 9}});
  RegisterEnum(L, "Engine.UI.InputFieldLineType", {{"SingleLine", 0}, {"MultiLineSubmit", 1}, {"MultiLineNewline", 2}});
  // Scripts see AutoCorrect here but Autocorrected among the content types; the two spellings
  // follow the C++ enumerations.
  RegisterEnum(L, "Engine.UI.InputFieldInputType", {{"Standard", 0}, {"AutoCorrect", 1}, {"Password", 2}});
  RegisterEnum(L, "Engine.UI.InputFieldCharacterValidation",
               {{"None", 0}, {"Integer", 1}, {"Decimal", 2}, {"Alphanumeric", 3}, {"Name", 4}, {"EmailAddress", 5}});
  // The events are given a getter alone, which wraps the field and its own listener list.
  // textComponent, placeholder and onValidateInput also take a setter, so a script can replace
  // them. A function set as onValidateInput takes the place of the content type's validation.
  ClassBuilder<InputField>(L)
      .Property("onValueChanged", [](InputField* f) { return ControlEventRef<std::string>(f, f->onValueChanged); })
      .Property("onEndEdit", [](InputField* f) { return ControlEventRef<std::string>(f, f->onEndEdit); })
      .Property("onSubmit", [](InputField* f) { return ControlEventRef<std::string>(f, f->onSubmit); })
      .Property("textComponent", [](InputField* f) { return f->textComponent(); },
                [](InputField* f, Text* t) { f->SetTextComponent(t); }, "the Text that draws the text")
      .Property("placeholder", [](InputField* f) { return f->placeholder(); },
                [](InputField* f, Graphic* g) { f->SetPlaceholder(g); }, "shown while the text is empty")
      .Property("onValidateInput", [](InputField* f) { return f->onValidateInput; },
                [](InputField* f, std::function<int(const std::string&, int, int)> fn) { f->onValidateInput = std::move(fn); },
                "function(text, charIndex, addedChar) -> char: the character (a code point) to insert, 0 refuses it")
      .Property("isFocused", &InputField::isFocused, "being edited")
      .Property("wasCanceled", &InputField::wasCanceled, "the last edit ended with escape")
      .Property("multiLine", &InputField::multiLine)
      .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify, "text", "the listeners are not called")
      .Method("MoveTextStart", &InputField::MoveTextStart, "shift")
      .Method("MoveTextEnd", &InputField::MoveTextEnd, "shift");
}

}  // namespace

// BindInputField sits in an unnamed namespace, so this registration is what makes it reachable
// from outside.
ORVAN_LUA_BIND(BindEngineUI, 5, BindInputField)

}  // namespace engine::lua

// The text's members that reflection cannot state, and the enums of its settings (BindEngineUI,
// position 0). Fields such as text, fontSize and alignment come from the reflection.
#include "engine/lua/lua.h"
#include "engine/ui/font.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/text.h"

namespace engine::lua {
namespace {

void BindText(lua_State* L) {
  // Engine.UI.TextAnchor, which text shares with layout groups, is registered with them.
  RegisterEnum(L, "Engine.UI.HorizontalWrapMode", {{"Wrap", 0}, {"Overflow", 1}});
  RegisterEnum(L, "Engine.UI.VerticalWrapMode", {{"Truncate", 0}, {"Overflow", 1}});
  RegisterEnum(L, "Engine.UI.FontStyle", {{"Normal", 0}, {"Bold", 1}, {"Italic", 2}, {"BoldAndItalic", 3}});
  ClassBuilder<Font>(L).Method(
      "HasCharacter",
      [](Font* f, const std::string& ch) {
        std::u32string c = DecodeUtf8(ch);
        return !c.empty() && f->HasCharacter(c[0]);
      },
      "character -> bool", "whether the font itself (not its fallbacks) has the first character of the text");
  ClassBuilder<Text>(L)
      .Property(
          "font", [](Text* t) { return t->font(); },
          [](Text* t, std::shared_ptr<Font> f) { t->SetFont(std::move(f)); }, "nil draws with the default font")
      .Property("preferredWidth", [](Text* t) { return t->preferredWidth(); })
      .Property("preferredHeight", [](Text* t) { return t->preferredHeight(); })
      .Property("pixelsPerUnit", [](Text* t) { return t->pixelsPerUnit(); })
      .Property("characterCountVisible", [](Text* t) { return t->cachedTextGenerator().characterCountVisible(); },
                "characters on the lines shown at the last layout");
}

}  // namespace

ORVAN_LUA_BIND(BindEngineUI, 0, BindText)

}  // namespace engine::lua

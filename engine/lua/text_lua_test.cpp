// The UI text from Lua: its settings and enums, the font, preferred sizes and the laid-out mesh.
#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/render/canvas_renderer.h"
#include "engine/render/mesh.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"
#include "engine/ui/testing/system_fonts.h"

namespace engine {
namespace {

class TextLuaTest : public LuaTest {
 protected:
  // Returns the expression's value as text. The check is an EXPECT because gtest's ASSERT macros
  // return without a value and cannot be used in a function that returns a string.
  std::string Eval(const std::string& expr) {
    EXPECT_TRUE(server.DoString("return tostring(" + expr + ")", "=expr", 1)) << errors;
    std::string s = lua_tostring(server.L(), -1) ? lua_tostring(server.L(), -1) : "";
    lua_pop(server.L(), 1);
    return s;
  }
};

TEST_F(TextLuaTest, ScriptsSetTheTextAndItsSettingsAndReadItsSize) {
  Application::SetScreenSize(400, 300);
  auto* canvas = SceneObject::Create("Canvas", RectNode::StaticType());
  canvas->AddComponent<Canvas>();
  auto* so = SceneObject::Create("Label", RectNode::StaticType());
  so->node()->SetParent(canvas->node(), false);
  static_cast<RectNode*>(so->node())->SetSizeDelta({300, 100});
  Text* t = so->AddComponent<Text>();
  // The label gets no font of its own, so its text is measured and laid out with this default.
  Font::SetDefault(engine::testing::CjkFont());
  ASSERT_TRUE(server.DoString(R"(
    local so = Engine.SceneObject.Find('Label')
    label = so:GetComponent(Engine.UI.Text)
    label.text = '正在读取游戏配置'
    label.fontSize = 24
    label.alignment = Engine.UI.TextAnchor.MiddleCenter
    label.horizontalOverflow = Engine.UI.HorizontalWrapMode.Overflow
    label.fontStyle = Engine.UI.FontStyle.Bold
    label.color = Engine.Color(1, 0.5, 0, 1)
  )")) << errors;
  EXPECT_EQ(t->text(), "正在读取游戏配置");
  EXPECT_EQ(t->fontSize(), 24);
  EXPECT_EQ(t->alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(t->horizontalOverflow(), HorizontalWrapMode::Overflow);
  EXPECT_EQ(t->fontStyle(), FontStyle::Bold);
  // The property reports only a font set on the label, not the default in use.
  EXPECT_EQ(Eval("label.font"), "nil");
  // Eight characters at size 24; counting 20 for each, or 160 in total, leaves some slack for the
  // font's real advances.
  EXPECT_GT(std::stod(Eval("label.preferredWidth")), 8 * 20.0);
  EXPECT_GT(std::stod(Eval("label.preferredHeight")), 24.0);
  // Runs the pending rebuild, without which the mesh checked next would not reflect the new text.
  CanvasUpdateRegistry::PerformUpdate();
  // Four vertices for each of the 8 glyphs.
  EXPECT_EQ(t->canvasRenderer()->GetMesh()->vertexCount(), 32);
  EXPECT_EQ(Eval("label.characterCountVisible"), "8");
  EXPECT_EQ(Eval("label.text"), "正在读取游戏配置");
  // The default font and the update registry are static, so both are reset for later tests.
  Font::SetDefault(nullptr);
  CanvasUpdateRegistry::Clear();
}

}  // namespace
}  // namespace engine

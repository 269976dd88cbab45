/*
 * Builds a canvas, a panel and an image from C++, lets a script add first a mask and then a rect
 * clip to the panel, and checks that each reaches the renderer of the image below. The panel
 * passes to Lua as a global, and canvases are forced to update before the renderer's masking state
 * is read.
 */
#include <gtest/gtest.h>

#include "engine/lua/lua_server.h"
#include "engine/lua/testing/lua_test_support.h"
#include "engine/render/canvas_renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/mask.h"
#include "engine/ui/rect_mask_2d.h"
#include "engine/ui/rect_node.h"

namespace engine {
namespace {

TEST_F(LuaTest, ScriptsAddMasksAndReadThem) {
  auto* root = SceneObject::Create("canvas", RectNode::StaticType());
  root->AddComponent<Canvas>();
  auto* panel = SceneObject::Create("panel", RectNode::StaticType());
  static_cast<RectNode*>(panel->node())->SetParent(root->node(), false);
  static_cast<RectNode*>(panel->node())->SetSizeDelta({100, 50});
  auto* item = SceneObject::Create("item", RectNode::StaticType());
  static_cast<RectNode*>(item->node())->SetParent(panel->node(), false);
  auto* image = item->AddComponent<Image>();
  lua::PushObject(server.L(), panel);
  lua_setglobal(server.L(), "panel");
  ASSERT_TRUE(server.DoString(R"(
    local img = panel:AddComponent(Engine.UI.Image)
    mask = panel:AddComponent(Engine.UI.Mask)
    mask.showMaskGraphic = false
    enabledWithGraphic = mask:MaskEnabled() and mask.graphic == img
    img.enabled = false
    enabledWithout = mask:MaskEnabled()
    img.enabled = true
  )")) << errors;
  // These names are globals, not locals, so they outlive the chunk above and can be asserted here.
  ASSERT_TRUE(server.DoString("assert(enabledWithGraphic and not enabledWithout and not mask.showMaskGraphic)")) << errors;
  Canvas::ForceUpdateCanvases();
  // One mask lies above the image, even with its own graphic hidden.
  EXPECT_EQ(image->canvasRenderer()->masking()->stencil.ref, 1) << "masked by what the script added";

  // Disabling the stencil mask first leaves only the rect clip acting on the image.
  ASSERT_TRUE(server.DoString(R"(
    panel:GetComponent(Engine.UI.Mask).enabled = false
    clip = panel:AddComponent(Engine.UI.RectMask2D)
  )")) << errors;
  Canvas::ForceUpdateCanvases();
  ASSERT_TRUE(server.DoString("local r = clip.canvasRect; assert(r.width == 100 and r.height == 50, r.width)")) << errors;
  EXPECT_TRUE(image->canvasRenderer()->masking()->clip);
}

}  // namespace
}  // namespace engine

// OrvanClient.UIManager as scripts see it (BindCustom, position 43): everything but Start and
// Update.
#include "engine/lua/lua.h"
#include "engine/core/node.h"
#include "host/assets/ui_desc.h"
#include "host/ui/ui_manager.h"

namespace OrvanClient {
namespace {

using engine::lua::Out;

// Methods take the instance as their first argument, which scripts get from GetInstance.
// ResolutionSize is handed out as a copy, so a script changes it by assigning a whole vector;
// Start reads it once, and a value assigned later does not reach the root's scaler.
void BindUIManager(lua_State* L) {
  using U = UIManager;
  engine::lua::ClassBuilder<U>(L, "OrvanClient.UIManager")
      .Static("GetInstance", [] { return &U::GetInstance(); })
      .StaticProperty("ResolutionSize", [] { return U::ResolutionSize; }, [](engine::Vector2 v) { U::ResolutionSize = v; },
                      "the reference resolution of the UI")
      .Method("GetRoot", [](U* u) { return u->GetRoot(); }, "", "the root canvas object _UIRoot")
      .Method("GetCamera", [](U* u) { return u->GetCamera(); }, "", "the UI camera")
      .Method("CreateLayout",
              [](U* u, const std::string& assetName, Out<std::shared_ptr<UIPrefabDesc>> desc) {
                // The C++ method fills a shared pointer by reference, so a local one takes the
                // result and is then stored in the Out parameter, which scripts receive as a
                // second return value. It is stored even when the node is null, so a script should
                // test the node.
                std::shared_ptr<UIPrefabDesc> d;
                engine::Node* node = u->CreateLayout(assetName, d);
                desc = d;
                return node;
              },
              "assetName -> node, desc", "a new instance of the layout named \"<stem>_desc\"; nil when it cannot be made")
      .Method("AddToRoot", [](U* u, engine::Node* t, engine::Node* root) { u->AddToRoot(t, root); }, "t, root",
              "parents keeping the local placement; a canvas on t sorts on its own")
      .Method("AddToUIRoot", [](U* u, engine::Node* t) { u->AddToUIRoot(t); }, "t")
      .Method("GetFullScreenUISize",
              [](U* u, Out<float> width, Out<float> height) {
                // Plain floats for the reference parameters; width and height then reach the
                // script as two return values.
                float w = 0, h = 0;
                u->GetFullScreenUISize(w, h);
                width = w;
                height = h;
              },
              "-> width, height", "the full-screen UI size in reference units")
      .Method("GetUIScaleFactor",
              [](U* u, Out<float> factor) {
                // Same pattern; the factor is 1 until Start works it out.
                float f = 1;
                u->GetUIScaleFactor(f);
                factor = f;
              },
              "-> factor")
      .Method("SetUICamBackgroundColor", [](U* u, engine::Color c) { u->SetUICamBackgroundColor(c); }, "c")
      .Method("AddUIRoot", [](U* u, engine::Node* uiRoot) { u->AddUIRoot(uiRoot); }, "uiRoot",
              "its canvas scaler follows the screen's aspect from the next size change on");
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 43, BindUIManager)

}  // namespace OrvanClient

// OrvanClient.InitModule as scripts see it (BindCustom, position 38), with the message boxes it
// opens (OrvanClient.InitMsgBoxView, bound with it).
#include "engine/lua/lua.h"
#include "host/app/init_module.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

void BindInitModule(lua_State* L) {
  // The setters go through lambdas that take the box first, matching a script's box:SetTitle(text)
  // call. IsOpen is a property, so scripts read box.IsOpen without calling it.
  ClassBuilder<InitMsgBoxView>(L, "OrvanClient.InitMsgBoxView")
      .Method("OpenView", &InitMsgBoxView::OpenView)
      .Method("CloseView", &InitMsgBoxView::CloseView)
      .Method("SetTitle", [](InitMsgBoxView* b, const std::string& t) { b->SetTitle(t); }, "title")
      .Method("SetContent", [](InitMsgBoxView* b, const std::string& t) { b->SetContent(t); }, "txt")
      .Method("SetOkCallBack", [](InitMsgBoxView* b, EventPosDelegate f) { b->SetOkCallBack(std::move(f)); },
              "action: fun(x: number, y: number)", "called with the pointer's screen position when the box's button is clicked")
      .Property("IsOpen", [](InitMsgBoxView* b) { return b->IsOpen(); });
  // GetInstance and ShowMsgBox hand out pointers to objects the C++ side owns. The start view and
  // SetLoadingMode have no binding here, so they are reachable from C++ alone.
  ClassBuilder<InitModule>(L, "OrvanClient.InitModule")
      .Static("GetInstance", [] { return &InitModule::GetInstance(); })
      .Method("OpenView", [](InitModule* m) { m->OpenView(); }, "", "opens the boot loading view")
      .Method("SetLoadingText", [](InitModule* m, const std::string& s) { m->SetLoadingText(s); }, "str")
      .Method("SetLoadingPercent", [](InitModule* m, float v) { m->SetLoadingPercent(v); }, "val",
              "0..1; above 1 or not a number shows full")
      .Method("ShowMsgBox", [](InitModule* m) { return &m->ShowMsgBox(); }, "-> box", "a new message box, already open")
      .Method("CloseLoadingView", [](InitModule* m) { m->CloseLoadingView(); });
}

}  // namespace

// One entry binds both classes, so the box type that ShowMsgBox returns is registered together
// with the module that returns it.
ORVAN_LUA_BIND(BindCustom, 38, BindInitModule)

}  // namespace OrvanClient

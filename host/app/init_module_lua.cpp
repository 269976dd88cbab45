// OrvanClient.InitModule as scripts see it (BindCustom, position 38).
#include "engine/lua/lua.h"
#include "host/app/init_module.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

void BindInitModule(lua_State* L) {
  ClassBuilder<InitModule>(L, "OrvanClient.InitModule")
      .Static("GetInstance", [] { return &InitModule::GetInstance(); })
      .Method("OpenView", [](InitModule* m) { m->GInitLoadingView().OpenView(); })
      .Method("SetLoadingText", [](InitModule* m, const std::string& s) { m->GInitLoadingView().SetLoadingText(s); }, "text")
      .Method("SetLoadingPercent", [](InitModule* m, float v) { m->GInitLoadingView().SetLoadingPercent(v); }, "percent")
      .Method("CloseLoadingView", [](InitModule* m) { m->GInitLoadingView().CloseView(); });
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 38, BindInitModule)

}  // namespace OrvanClient

// OrvanClient.OrvanClient as scripts see it (BindCustom, position 39).
#include "engine/lua/lua.h"
#include "host/app/orvan_client.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

void BindOrvanClient(lua_State* L) {
  // The reflected fields (the preload screen's parts) come with the class.
  ClassBuilder<OrvanClient>(L)
      .Static("GetInstsance", [] { return OrvanClient::GetInstsance(); })
      .StaticProperty(
          "m_instance", [] { return OrvanClient::m_instance; }, [](OrvanClient* c) { OrvanClient::m_instance = c; });
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 39, BindOrvanClient)

}  // namespace OrvanClient

// OrvanClient.UserRecord as scripts see it (BindCustom, position 37).
#include "engine/lua/lua.h"
#include "host/platform/user_record.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

void BindUserRecord(lua_State* L) {
  ClassBuilder<UserRecord>(L, "OrvanClient.UserRecord")
      .Static("GetInstance", [] { return &UserRecord::GetInstance(); })
      .Method("InitDB", &UserRecord::InitDB)
      .Method("CloseDB", &UserRecord::CloseDB)
      .Method("SetString", &UserRecord::SetString)
      .Method("GetString", &UserRecord::GetString)
      .Method("SetInt", &UserRecord::SetInt)
      .Method("GetInt", &UserRecord::GetInt)
      .Method("SetBool", &UserRecord::SetBool)
      .Method("GetBool", &UserRecord::GetBool);
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 37, BindUserRecord)

}  // namespace OrvanClient

// OrvanClient.UserRecord as scripts see it (BindCustom, position 37).
#include "engine/lua/lua.h"
#include "host/platform/user_record.h"

namespace OrvanClient {
namespace {

using engine::lua::ClassBuilder;

// GetInstance hands scripts a pointer to the one shared object, so scripts and native callers work
// on the same cache.
void BindUserRecord(lua_State* L) {
  // Texts such as "key, value" name the parameters of the method beside them; keep them in the
  // order of the C++ signature.
  ClassBuilder<UserRecord>(L, "OrvanClient.UserRecord")
      .Static("GetInstance", [] { return &UserRecord::GetInstance(); })
      .Method("InitDB", &UserRecord::InitDB)
      .Method("CloseDB", &UserRecord::CloseDB)
      .Method("SetString", &UserRecord::SetString, "key, value")
      .Method("GetString", &UserRecord::GetString, "key, defaultValue")
      .Method("SetInt", &UserRecord::SetInt, "key, value")
      .Method("GetInt", &UserRecord::GetInt, "key, defaultValue")
      .Method("SetBool", &UserRecord::SetBool, "key, value")
      .Method("GetBool", &UserRecord::GetBool, "key, defaultValue");
}

}  // namespace

ORVAN_LUA_BIND(BindCustom, 37, BindUserRecord)

}  // namespace OrvanClient

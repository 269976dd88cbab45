// Engine.Quaternion's and Engine.Ray's functions as scripts see them (BindEngine, positions 6 and 9). The value types
// themselves are tables made by the binding layer (engine/lua/lua_value.cpp).
#include <cmath>

#include "engine/lua/lua.h"
#include "engine/math/math.h"

namespace engine::lua {
namespace {

// Engine.Quaternion.FromToRotation(fx, fy, fz, tx, ty, tz) -> Euler angles in degrees, 0..360.
int LuaFromToRotation(lua_State* L) {
  if (lua_gettop(L) != 6 || !AllNumbers(L, 1, 6)) return RaiseText(L, kNoMatch);
  auto f = [&](int i) { return static_cast<float>(lua_tonumber(L, i)); };
  return Guard(L, [&] {
    Vector3 e = Quaternion::FromToRotation({f(1), f(2), f(3)}, {f(4), f(5), f(6)}).eulerAngles();
    for (float v : {e.x, e.y, e.z}) {
      double d = std::fmod(static_cast<double>(v), 360.0);
      if (d < 0) d += 360.0;
      if (d >= 360.0) d -= 360.0;
      if (d == 0) d = 0;  // no "-0"
      lua_pushnumber(L, d);
    }
    return 3;
  });
}

void BindQuaternion(lua_State* L) {
  ClassBuilder<Quaternion>(L, "Engine.Quaternion")
      .Static("Euler", [](float x, float y, float z) { return Quaternion::Euler(x, y, z); }, "x, y, z", "degrees")
      .Static("Euler", [](Vector3 e) { return Quaternion::Euler(e); }, "euler")
      .Static("AngleAxis", &Quaternion::AngleAxis, "angle, axis")
      .Static("LookRotation", [](Vector3 f, std::optional<Vector3> up) {
        return Quaternion::LookRotation(f, up.value_or(Vector3::up()));
      }, "forward, upwards")
      .Static("Slerp", &Quaternion::Slerp, "a, b, t")
      .Static("Angle", &Quaternion::Angle, "a, b", "degrees")
      .Static("Inverse", [](Quaternion q) { return q.Inverse(); }, "rotation")
      .Static("ToEulerAngles", [](Quaternion q) { return q.eulerAngles(); }, "rotation")
      .Raw("FromToRotation", LuaFromToRotation,
           "fromX: number, fromY: number, fromZ: number, toX: number, toY: number, toZ: number -> "
           "x: number, y: number, z: number",
           "Euler angles in degrees, each in 0..360");
}

// Engine.Ray: the value table is made by the binding layer; these are its native functions.
void BindRay(lua_State* L) {
  ClassBuilder<Ray>(L, "Engine.Ray")
      .Static("New", [](Vector3 origin, Vector3 direction) { return Ray(origin, direction); }, "origin, direction",
              "the direction is kept at unit length")
      .Static("GetPoint", [](Ray ray, float distance) { return ray.GetPoint(distance); }, "ray, distance");
}

}  // namespace

ORVAN_LUA_BIND(BindEngine, 6, BindQuaternion)
ORVAN_LUA_BIND(BindEngine, 9, BindRay)

}  // namespace engine::lua

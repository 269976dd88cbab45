/*
 * Gives the engine's value types their Lua behaviour and holds the stack conversions too large for
 * the header. InstallValueTypes runs a Lua prelude that builds the class tables under the global
 * Engine, then keeps a registry reference to each in the Runtime's valueMetaRefs. PushValueTable
 * and SetValueMetatable look the metatable up there, so a value pushed before the install is a
 * plain table without methods or arithmetic. In the other direction the Check functions throw
 * LuaError on a mismatch, popping their own temporaries first. Reflected fields take the same
 * conversions, chosen at run time by FieldKind.
 */
#include "engine/lua/lua_value.h"

#include <cstring>

#include "engine/lua/lua_runtime.h"

namespace engine::lua {
namespace {

// The engine's value types as Lua tables. The class table is also the metatable of its values,
// so v.x is a plain field and v:Dot(w) a class function.
constexpr const char* kValuePrelude = R"lua(
Engine = Engine or {}
local sqrt, acos, deg, min, max = math.sqrt, math.acos, math.deg, math.min, math.max

local function class(name, fields)
  local C = Engine[name] or {}
  C.__index = C
  C.__name = 'Engine.' .. name
  C.__fields = fields
  C.__tostring = function(v)
    local parts = {}
    for i, f in ipairs(fields) do parts[i] = string.format('%.5g', v[f]) end
    return C.__name .. '(' .. table.concat(parts, ', ') .. ')'
  end
  C.__eq = function(a, b)
    for _, f in ipairs(fields) do if a[f] ~= b[f] then return false end end
    return true
  end
  if getmetatable(C) == nil then setmetatable(C, {__call = function(_, ...) return C.New(...) end}) end
  Engine[name] = C
  return C
end

local function vector(name, fields)
  local C = class(name, fields)
  local n = #fields
  C.New = function(...)
    local args, v = {...}, {}
    for i = 1, n do v[fields[i]] = args[i] or 0 end
    return setmetatable(v, C)
  end
  local function map2(a, b, op)
    local v = {}
    for _, f in ipairs(fields) do v[f] = op(a[f], b[f]) end
    return setmetatable(v, C)
  end
  C.__add = function(a, b) return map2(a, b, function(x, y) return x + y end) end
  C.__sub = function(a, b) return map2(a, b, function(x, y) return x - y end) end
  C.__unm = function(a) local v = {} for _, f in ipairs(fields) do v[f] = -a[f] end return setmetatable(v, C) end
  C.__mul = function(a, b)
    if type(a) == 'number' then a, b = b, a end
    local v = {}
    for _, f in ipairs(fields) do v[f] = a[f] * b end
    return setmetatable(v, C)
  end
  C.__div = function(a, b) local v = {} for _, f in ipairs(fields) do v[f] = a[f] / b end return setmetatable(v, C) end
  C.Dot = function(a, b) local s = 0 for _, f in ipairs(fields) do s = s + a[f] * b[f] end return s end
  C.SqrMagnitude = function(a) return C.Dot(a, a) end
  C.Magnitude = function(a) return sqrt(C.Dot(a, a)) end
  C.Normalize = function(a) local m = C.Magnitude(a) if m < 1e-5 then return C.New() end return a / m end
  C.Distance = function(a, b) return C.Magnitude(a - b) end
  C.Lerp = function(a, b, t) t = min(max(t, 0), 1) return a + (b - a) * t end
  C.Clone = function(a) return map2(a, a, function(x) return x end) end
  C.zero = function() return C.New() end
  return C
end

local V2 = vector('Vector2', {'x', 'y'})
V2.one = function() return V2.New(1, 1) end
local V3 = vector('Vector3', {'x', 'y', 'z'})
V3.one = function() return V3.New(1, 1, 1) end
V3.up = function() return V3.New(0, 1, 0) end
V3.down = function() return V3.New(0, -1, 0) end
V3.right = function() return V3.New(1, 0, 0) end
V3.left = function() return V3.New(-1, 0, 0) end
V3.forward = function() return V3.New(0, 0, 1) end
V3.back = function() return V3.New(0, 0, -1) end
V3.Cross = function(a, b)
  return V3.New(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
V3.Angle = function(a, b)
  local d = sqrt(V3.SqrMagnitude(a) * V3.SqrMagnitude(b))
  if d < 1e-15 then return 0 end
  return deg(acos(min(max(V3.Dot(a, b) / d, -1), 1)))
end
vector('Vector4', {'x', 'y', 'z', 'w'})

local Q = class('Quaternion', {'x', 'y', 'z', 'w'})
Q.New = function(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Q) end
Q.identity = function() return Q.New(0, 0, 0, 1) end
Q.__mul = function(a, b)
  if getmetatable(b) == Q then
    return Q.New(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                 a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
  end
  local x2, y2, z2 = a.x * 2, a.y * 2, a.z * 2
  local xx, yy, zz, xy, xz, yz = a.x * x2, a.y * y2, a.z * z2, a.x * y2, a.x * z2, a.y * z2
  local wx, wy, wz = a.w * x2, a.w * y2, a.w * z2
  return V3.New((1 - (yy + zz)) * b.x + (xy - wz) * b.y + (xz + wy) * b.z,
                (xy + wz) * b.x + (1 - (xx + zz)) * b.y + (yz - wx) * b.z,
                (xz - wy) * b.x + (yz + wx) * b.y + (1 - (xx + yy)) * b.z)
end

local C = class('Color', {'r', 'g', 'b', 'a'})
C.New = function(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, C) end
C.white = function() return C.New(1, 1, 1, 1) end
C.black = function() return C.New(0, 0, 0, 1) end
C.clear = function() return C.New(0, 0, 0, 0) end

local Ray = Engine.Ray or {}
Ray.__index = Ray
Ray.__name = 'Engine.Ray'
Ray.New = function(origin, direction)
  return setmetatable({origin = V3.Clone(origin), direction = V3.Normalize(direction)}, Ray)
end
Ray.GetPoint = function(r, distance) return r.origin + r.direction * distance end
Ray.__tostring = function(r) return 'Engine.Ray(' .. tostring(r.origin) .. ', ' .. tostring(r.direction) .. ')' end
if getmetatable(Ray) == nil then setmetatable(Ray, {__call = function(_, ...) return Ray.New(...) end}) end
Engine.Ray = Ray

local R = class('Rect', {'x', 'y', 'width', 'height'})
R.New = function(x, y, w, h) return setmetatable({x = x or 0, y = y or 0, width = w or 0, height = h or 0}, R) end
R.Contains = function(r, p) return p.x >= r.x and p.x < r.x + r.width and p.y >= r.y and p.y < r.y + r.height end
)lua";

// These strings are the keys of valueMetaRefs and must equal the names given to SetValueMetatable;
// a type left out here would be pushed without its metatable. Each needs the "Engine." prefix,
// because InstallValueTypes skips that many characters to get the key inside the Engine table.
const char* const kValueNames[] = {"Engine.Vector2", "Engine.Vector3", "Engine.Vector4",
                                   "Engine.Quaternion", "Engine.Color", "Engine.Rect", "Engine.Ray"};

}  // namespace

// Reads the value at idx to build the message, so call it while the offending value is still on
// the stack. A string at 2 where a table is wanted gives "bad argument #2 (table expected, got
// string)".
void ThrowArgError(lua_State* L, int idx, const std::string& expected) {
  throw LuaError("bad argument #" + std::to_string(idx) + " (" + expected + " expected, got " + TypeNameAt(L, idx) +
                 ")");
}

std::string TypeNameAt(lua_State* L, int idx) {
  // Asked first because Lua itself would report one of the layer's objects only as "userdata".
  if (UserHeader* h = ToHeader(L, idx)) return h->cls->name;
  if (lua_type(L, idx) == LUA_TNONE) return "no value";
  return luaL_typename(L, idx);
}

void PushValueTable(lua_State* L, const char* meta, std::initializer_list<std::pair<const char*, double>> fields) {
  lua_createtable(L, 0, static_cast<int>(fields.size()));
  for (const auto& [k, v] : fields) {
    lua_pushnumber(L, v);
    // Pops the number, leaving the new table on top for the next field. No metatable is set yet,
    // so these writes can't run a metamethod.
    lua_setfield(L, -2, k);
  }
  SetValueMetatable(L, meta);
}

// Leaves the stack height as it was: lua_setmetatable pops the table that lua_rawgeti pushed. An
// unregistered name leaves the value as it is.
void SetValueMetatable(lua_State* L, const char* meta) {
  Runtime* rt = RuntimeOf(L);
  auto it = rt->valueMetaRefs.find(meta);
  if (it != rt->valueMetaRefs.end()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, it->second);
    lua_setmetatable(L, -2);
  }
}

double FieldNumber(lua_State* L, int idx, const char* field) {
  // The key pushed next shifts relative indices: without this, -1 would mean the key instead of
  // the table.
  idx = lua_absindex(L, idx);
  lua_pushstring(L, field);
  // A raw read skips __index, so an absent field comes back as nil and converts to 0. A Vector2
  // (1, 2) read as a Vector3 gives (1, 2, 0), and a quaternion table without w reads w as 0, not
  // the 1 that Quaternion.New fills in.
  lua_rawget(L, idx);
  double v = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return v;
}

void PushFieldValue(lua_State* L, const FieldValue& fv) {
  std::visit(
      [L](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          lua_pushnil(L);
        } else if constexpr (std::is_same_v<T, ObjectHandle>) {
          // The handle is resolved at the moment of the push, so an object destroyed after the
          // field was stored arrives as nil.
          PushObject(L, Object::Resolve(x));
        } else if constexpr (std::is_same_v<T, FieldList>) {
          lua_createtable(L, static_cast<int>(x.size()), 0);
          for (size_t i = 0; i < x.size(); ++i) {
            PushFieldValue(L, x[i]);
            // Element 0 goes to Lua index 1. An empty element or a dead handle leaves a hole,
            // after which # on the table no longer gives a dependable count.
            lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
          }
        } else {
          LuaType<T>::Push(L, x);
        }
      },
      fv.v);
}

namespace {
FieldValue CheckByKind(lua_State* L, int idx, FieldKind kind, const std::string& typeName) {
  switch (kind) {
    case FieldKind::Bool: return LuaType<bool>::Check(L, idx);
    case FieldKind::Int: return LuaType<int64_t>::Check(L, idx);
    case FieldKind::Float: return LuaType<double>::Check(L, idx);
    case FieldKind::String: return LuaType<std::string>::Check(L, idx);
    case FieldKind::Vector2: return LuaType<Vector2>::Check(L, idx);
    case FieldKind::Vector3: return LuaType<Vector3>::Check(L, idx);
    case FieldKind::Vector4: return LuaType<Vector4>::Check(L, idx);
    case FieldKind::Quaternion: return LuaType<Quaternion>::Check(L, idx);
    case FieldKind::Color: return LuaType<Color>::Check(L, idx);
    case FieldKind::Rect: return LuaType<Rect>::Check(L, idx);
    case FieldKind::Object: {
      // A name the registry doesn't know makes `want` null, which ToObject takes as any object.
      const TypeInfo* want = TypeRegistry::Find(typeName);
      bool m = false;
      Object* o = ToObject(L, idx, want, &m);
      // m separates a wrong value from a null one: with m set and no object, the field becomes an
      // empty FieldValue instead of raising an error.
      if (!m) ThrowArgError(L, idx, typeName);
      return o ? FieldValue(o->handle()) : FieldValue();
    }
    // CheckFieldValue handles lists before calling here, and KindOfElement doesn't return List, so
    // nested lists are not read.
    case FieldKind::List: break;
  }
  return {};
}

// Maps a list's element type name to the kind that reads it. A name outside the table, such as
// "Engine.UI.Image", counts as an object class and is looked up in the registry for each element.
FieldKind KindOfElement(const std::string& n) {
  static const std::pair<const char*, FieldKind> kinds[] = {
      {"bool", FieldKind::Bool},         {"integer", FieldKind::Int},       {"number", FieldKind::Float},
      {"string", FieldKind::String},     {"Vector2", FieldKind::Vector2},   {"Vector3", FieldKind::Vector3},
      {"Vector4", FieldKind::Vector4},   {"Quaternion", FieldKind::Quaternion}, {"Color", FieldKind::Color},
      {"Rect", FieldKind::Rect}};
  for (auto& [name, k] : kinds)
    if (n == name) return k;
  return FieldKind::Object;
}
}  // namespace

FieldValue CheckFieldValue(lua_State* L, int idx, const FieldInfo& f) {
  // For an object field this names its class; for a list it names the element type.
  std::string typeName = f.typeName ? f.typeName() : std::string();
  if (f.kind != FieldKind::List) return CheckByKind(L, idx, f.kind, typeName);
  if (lua_type(L, idx) != LUA_TTABLE) ThrowArgError(L, idx, "table");
  // Each element is pushed above the table, so a relative index would stop pointing at it.
  idx = lua_absindex(L, idx);
  FieldKind ek = KindOfElement(typeName);
  FieldList list;
  lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
  for (lua_Integer i = 1; i <= n; ++i) {
    lua_rawgeti(L, idx, i);
    try {
      list.push_back(CheckByKind(L, -1, ek, typeName));
    } catch (...) {
      // Drops the element before the error travels on, so the caller finds the stack as it left
      // it. With {5, "a"} read as integers, 5 is converted, "a" throws, and the partial list is
      // discarded.
      lua_pop(L, 1);
      throw;
    }
    lua_pop(L, 1);
  }
  return list;
}

const TypeInfo* CheckTypeInfo(lua_State* L, int idx) {
  const TypeInfo* t = nullptr;
  if (lua_type(L, idx) == LUA_TSTRING) {
    t = TypeRegistry::Find(lua_tostring(L, idx));
  } else if (lua_type(L, idx) == LUA_TTABLE) {
    lua_getfield(L, idx, "__name");
    // n points into the Lua string on the stack, so the lookup comes before the pop. A __name that
    // isn't a string or number leaves t null and ends in the error below.
    if (const char* n = lua_tostring(L, -1)) t = TypeRegistry::Find(n);
    lua_pop(L, 1);
  } else {
    ThrowArgError(L, idx, "class");
  }
  if (!t) throw LuaError("unknown class " + TypeNameAt(L, idx));
  return t;
}

void LuaType<const TypeInfo*>::Push(lua_State* L, const TypeInfo* t) {
  if (!t) {
    lua_pushnil(L);
    return;
  }
  // EnsureClass supplies the class whose table reference is read here, so the type need not have
  // been used from Lua before.
  lua_rawgeti(L, LUA_REGISTRYINDEX, EnsureClass(L, *t)->tableRef);
}

// Both parts go through the Vector3 conversion because Ray.GetPoint does arithmetic on them and
// needs their metatables. The direction is passed as stored; only Ray.New on the Lua side
// normalises it.
void LuaType<Ray>::Push(lua_State* L, const Ray& r) {
  lua_createtable(L, 0, 2);
  LuaType<Vector3>::Push(L, r.origin);
  lua_setfield(L, -2, "origin");
  LuaType<Vector3>::Push(L, r.direction);
  lua_setfield(L, -2, "direction");
  SetValueMetatable(L, "Engine.Ray");
}

bool LuaType<Ray>::Is(lua_State* L, int i) {
  if (lua_type(L, i) != LUA_TTABLE) return false;
  bool has = lua_getfield(L, i, "origin") == LUA_TTABLE;
  // lua_getfield pushes a value even when the field is absent (nil), so the pop is unconditional.
  lua_pop(L, 1);
  return has;
}

Ray LuaType<Ray>::Check(lua_State* L, int i) {
  if (!Is(L, i)) ThrowArgError(L, i, "Engine.Ray");
  // The two reads below push values, so a relative index has to be fixed first.
  i = lua_absindex(L, i);
  lua_getfield(L, i, "origin");
  lua_getfield(L, i, "direction");
  Vector3 o, d;
  try {
    o = LuaType<Vector3>::Check(L, -2);
    // Only the origin is required. {origin = Vector3(1, 2, 3)} gives a ray from that point along
    // Vector3::forward().
    d = lua_type(L, -1) == LUA_TTABLE ? LuaType<Vector3>::Check(L, -1) : Vector3::forward();
  } catch (...) {
    lua_pop(L, 2);
    throw;
  }
  lua_pop(L, 2);
  return Ray(o, d);
}

// Needs the state's Runtime and the standard math, string and table libraries in place, since the
// prelude uses them as it runs or in its methods.
void InstallValueTypes(lua_State* L) {
  if (luaL_loadbuffer(L, kValuePrelude, std::strlen(kValuePrelude), "=engine values") != LUA_OK ||
      lua_pcall(L, 0, 0, 0) != LUA_OK) {
    // A failed load and a failed run both leave just the message on the stack, so one pop serves
    // both. Returning here registers no metatables, and later values are pushed as plain tables.
    ReportError(L, lua_tostring(L, -1));
    lua_pop(L, 1);
    return;
  }
  Runtime* rt = RuntimeOf(L);
  lua_getglobal(L, "Engine");
  for (const char* full : kValueNames) {
    lua_getfield(L, -1, full + std::strlen("Engine."));
    // luaL_ref pops the class table, bringing Engine back to the top for the next name. The
    // reference also keeps that table alive and in use for pushed values if a script later
    // reassigns, say, Engine.Vector3.
    rt->valueMetaRefs[full] = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_pop(L, 1);
}

}  // namespace engine::lua

/*
 * Converts JSON into typed field values by the kind and type name that reflection gives.
 * ReadTypeFields walks an object's fields and calls ReadFieldValue for each, which recurses
 * through lists and records and passes references to ReadObjectRef. Errors travel up as text until
 * a level that has a field name logs them and goes on with the next field. The context carries the
 * asset path for messages, the resolvers, and the dependency list that collects the objects
 * referred to.
 */
#include "engine/assets/field_json.h"

#include <cmath>
#include <cstdio>

#include "engine/assets/asset_kinds.h"
#include "engine/core/field_types.h"
#include "engine/core/log.h"

namespace engine {

using json = AssetJson;

namespace {

// Reads up to n numbers into `out`, which the caller fills with defaults first. An array needs
// `required` to n entries. An object may leave out components but may not hold an unknown key, so
// for a Vector3 {"y": 2} gives (0, 2, 0) while {"y": 2, "q": 1} is refused. On failure `out` may
// be partly written.
bool Floats(const json& j, const char* const* keys, size_t n, size_t required, float* out) {
  if (j.is_array()) {
    if (j.size() < required || j.size() > n) return false;
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) return false;
      out[i] = j[i].get<float>();
    }
    return true;
  }
  if (j.is_object()) {
    size_t found = 0;
    for (size_t i = 0; i < n; ++i) {
      auto it = j.find(keys[i]);
      if (it == j.end()) continue;
      if (!it->is_number()) return false;
      out[i] = it->get<float>();
      ++found;
    }
    // Equality with j.size() is what rejects unknown keys: each one counts in the size but not in
    // `found`.
    return found >= std::min(required, j.size()) && found == j.size();
  }
  return false;
}

bool ReadColor(const json& j, Color& c) {
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    // Alpha starts at 255, so the six-digit form is opaque. "#FF8000" has size 7, so the loop
    // stops after i = 2 and gives (1, 0.502, 0, 1); with nine characters i = 3 reads alpha as
    // well.
    unsigned v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
      unsigned x;
      if (std::sscanf(s.c_str() + 1 + i * 2, "%2x", &x) != 1) return false;
      v[i] = x;
    }
    c = {v[0] / 255.0f, v[1] / 255.0f, v[2] / 255.0f, v[3] / 255.0f};
    return true;
  }
  static const char* const k[] = {"r", "g", "b", "a"};
  float f[4] = {0, 0, 0, 1};
  if (!Floats(j, k, 4, 3, f)) return false;
  c = {f[0], f[1], f[2], f[3]};
  return true;
}

// Kind of a list element from the element's type name.
bool ElementKind(const std::string& typeName, FieldKind& kind) {
  static const std::pair<const char*, FieldKind> names[] = {
      {"bool", FieldKind::Bool},       {"integer", FieldKind::Int},       {"number", FieldKind::Float},
      {"string", FieldKind::String},   {"Vector2", FieldKind::Vector2},   {"Vector3", FieldKind::Vector3},
      {"Vector4", FieldKind::Vector4}, {"Quaternion", FieldKind::Quaternion}, {"Color", FieldKind::Color},
      {"Rect", FieldKind::Rect}};
  if (ValueOfName(names, typeName, kind)) return true;
  // A record's value is itself a FieldList, hence List here. The name table has no list entry, so
  // a list of plain lists cannot be described.
  if (RecordRegistry::Find(typeName)) {
    kind = FieldKind::List;
    return true;
  }
  if (TypeRegistry::Find(typeName)) {
    kind = FieldKind::Object;
    return true;
  }
  return false;
}

// Builds a list with one slot per record field, in declaration order, whichever JSON form is used.
// An object is matched by name, an array by position, and a shorter array leaves the remaining
// slots empty. A bad or unknown field is logged and the record still succeeds; only a wrong shape
// or too many values fails it.
bool ReadRecord(const json& j, const RecordInfo& rec, FieldReadContext& ctx, FieldValue& out, std::string& error) {
  FieldList l(rec.fields.size());
  auto readAt = [&](size_t i, const json& v) {
    const RecordFieldInfo& f = rec.fields[i];
    std::string e;
    if (!ReadFieldValue(v, f.kind, f.typeName ? f.typeName() : "", ctx, l[i], e))
      Log::Error(ctx.assetPath + ": field " + rec.name + "." + f.name + ": " + e);
  };
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) {
      int i = rec.IndexOf(k);
      if (i < 0) {
        Log::Error(ctx.assetPath + ": unknown field '" + k + "' of " + rec.name);
        continue;
      }
      readAt(static_cast<size_t>(i), v);
    }
  } else if (j.is_array()) {
    if (j.size() > rec.fields.size()) {
      error = "more values than " + rec.name + " has fields";
      return false;
    }
    for (size_t i = 0; i < j.size(); ++i) readAt(i, j[i]);
  } else {
    error = "expected an object of " + rec.name;
    return false;
  }
  out = std::move(l);
  return true;
}

// Tries the forms in a fixed order: null, local "ref", inline asset, then path. The value stored
// is only a handle, so inline and resolved objects are also added to ctx.dependencies, when set,
// to keep them alive.
bool ReadObjectRef(const json& j, const std::string& typeName, FieldReadContext& ctx, FieldValue& out,
                   std::string& error) {
  if (j.is_null()) {
    out = FieldValue();
    return true;
  }
  const TypeInfo* wanted = TypeRegistry::Find(typeName);
  if (j.is_object() && j.contains("ref")) {
    if (!ctx.localRef) {
      error = "a local reference outside a template";
      return false;
    }
    if (!j["ref"].is_number_integer()) {
      error = "\"ref\" must be an integer id";
      return false;
    }
    int64_t id = j["ref"].get<int64_t>();
    ObjectHandle h;
    if (!ctx.localRef(id, h)) {
      error = "no object or component with id " + std::to_string(id);
      return false;
    }
    out = h;
    return true;
  }
  if (const InlineAssetReader* reader = AssetKinds::InlineReaderFor(wanted, j)) {
    auto obj = reader->read(j, ctx, error);
    if (!obj) return false;
    SharedObjects::Register(obj);
    if (ctx.dependencies) ctx.dependencies->push_back(obj);
    out = obj->handle();
    return true;
  }
  std::string path;
  if (j.is_string())
    path = j.get<std::string>();
  else if (j.is_object() && j.contains("asset") && j["asset"].is_string())
    path = j["asset"].get<std::string>();
  else {
    error = "expected null, {\"ref\": id} or an asset path";
    return false;
  }
  auto obj = ResolveAsset(path, wanted, ctx);
  if (!obj) {
    error = "asset " + path + " is not available";
    return false;
  }
  out = obj->handle();
  return true;
}

}  // namespace

// Strips folders and the last extension: "ui/icon.big.png" gives "icon.big". A leading dot does
// not count as an extension, so ".asset" stays whole.
std::string AssetStem(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = file.find_last_of('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
}

// Each failure is logged here with its cause and returned as null, so callers need only add their
// own context.
std::shared_ptr<Object> ResolveAsset(const std::string& path, const TypeInfo* wanted, FieldReadContext& ctx) {
  if (!ctx.resolve || !*ctx.resolve) {
    Log::Error(ctx.assetPath + ": cannot load the referenced asset " + path);
    return nullptr;
  }
  auto obj = (*ctx.resolve)(path, wanted);
  if (!obj) {
    Log::Error(ctx.assetPath + ": referenced asset not found: " + path);
    return nullptr;
  }
  auto asKind = AssetAsKind(obj, wanted);
  if (!asKind) {
    Log::Error(ctx.assetPath + ": referenced asset " + path + " is a " + obj->GetType().name + ", not a " + wanted->name);
    return nullptr;
  }
  // AssetAsKind may hand back a different object than the one loaded; then both are kept as
  // dependencies, the loaded one first.
  if (asKind != obj && ctx.dependencies) ctx.dependencies->push_back(obj);
  obj = asKind;
  SharedObjects::Register(obj);
  if (ctx.dependencies) ctx.dependencies->push_back(obj);
  return obj;
}

bool ReadFieldValue(const json& j, FieldKind kind, const std::string& typeName, FieldReadContext& ctx, FieldValue& out,
                    std::string& error) {
  auto fail = [&](const char* what) {
    error = std::string("expected ") + what + ", got " + j.dump();
    // Caps the message, since the dumped value may be a large array or object.
    if (error.size() > 200) error = error.substr(0, 200) + "...";
    return false;
  };
  float f[4] = {0, 0, 0, 0};
  static const char* const xyzw[] = {"x", "y", "z", "w"};
  switch (kind) {
    case FieldKind::Bool:
      if (!j.is_boolean()) return fail("true or false");
      out = j.get<bool>();
      return true;
    case FieldKind::Int:
      if (j.is_number_integer()) {
        out = j.get<int64_t>();
        return true;
      }
      // Whole numbers written as floats are accepted: 3.0 becomes 3, 3.5 fails. The 9.0e18 bound
      // lies below 2^63 (about 9.22e18), keeping the cast to int64_t defined.
      if (j.is_number_float() && std::floor(j.get<double>()) == j.get<double>() && std::fabs(j.get<double>()) < 9.0e18) {
        out = static_cast<int64_t>(j.get<double>());
        return true;
      }
      return fail("an integer");
    case FieldKind::Float:
      if (!j.is_number()) return fail("a number");
      out = j.get<double>();
      return true;
    case FieldKind::String:
      if (!j.is_string()) return fail("a string");
      out = j.get<std::string>();
      return true;
    case FieldKind::Vector2:
      if (!Floats(j, xyzw, 2, 2, f)) return fail("[x, y]");
      out = Vector2{f[0], f[1]};
      return true;
    case FieldKind::Vector3:
      if (!Floats(j, xyzw, 3, 3, f)) return fail("[x, y, z]");
      out = Vector3{f[0], f[1], f[2]};
      return true;
    case FieldKind::Vector4:
      if (!Floats(j, xyzw, 4, 4, f)) return fail("[x, y, z, w]");
      out = Vector4{f[0], f[1], f[2], f[3]};
      return true;
    case FieldKind::Quaternion:
      if (j.is_object() && j.contains("euler")) {
        // "euler" must be the only key, so it cannot be mixed with x, y, z or w.
        if (j.size() != 1 || !Floats(j["euler"], xyzw, 3, 3, f)) return fail("{\"euler\": [x, y, z]}");
        out = Quaternion::Euler(Vector3{f[0], f[1], f[2]});
        return true;
      }
      if (!Floats(j, xyzw, 4, 4, f)) return fail("[x, y, z, w] or {\"euler\": [x, y, z]}");
      out = Quaternion{f[0], f[1], f[2], f[3]};
      return true;
    case FieldKind::Color: {
      Color c;
      if (!ReadColor(j, c)) return fail("[r, g, b, a] or \"#RRGGBB(AA)\"");
      out = c;
      return true;
    }
    case FieldKind::Rect: {
      static const char* const rk[] = {"x", "y", "width", "height"};
      if (!Floats(j, rk, 4, 4, f)) return fail("[x, y, width, height]");
      out = Rect{f[0], f[1], f[2], f[3]};
      return true;
    }
    case FieldKind::Object:
      return ReadObjectRef(j, typeName, ctx, out, error);
    case FieldKind::List: {
      // a record, or a list whose element kind the type name gives
      const RecordInfo* rec = RecordRegistry::Find(typeName);
      // For a record type an object is one record and an array is a list of records. The
      // positional form therefore works only inside a list: [[1, 2], [3, 4]] is two records,
      // whereas [1, 2] fails at element 0.
      if (rec && j.is_object()) return ReadRecord(j, *rec, ctx, out, error);
      if (!j.is_array()) return fail("an array");
      FieldKind ek;
      if (!ElementKind(typeName, ek)) {
        error = "cannot read a list of " + typeName;
        return false;
      }
      FieldList l;
      l.reserve(j.size());
      for (size_t i = 0; i < j.size(); ++i) {
        FieldValue v;
        std::string e;
        bool ok = rec ? ReadRecord(j[i], *rec, ctx, v, e) : ReadFieldValue(j[i], ek, typeName, ctx, v, e);
        // One bad element fails the whole list, unlike a bad record field, so the indexes of a
        // list that loads always match the JSON.
        if (!ok) {
          error = "element " + std::to_string(i) + ": " + e;
          return false;
        }
        l.push_back(std::move(v));
      }
      out = std::move(l);
      return true;
    }
  }
  // Every case above returns, so only a kind without a case gets here.
  return fail("a value");
}

// Collects the values without touching an object; the caller applies them. Fields that are unknown
// or unreadable are logged and get no entry in `out`, so the target keeps what it had. Null counts
// as no fields. The FieldInfo pointers belong to `type`, which must outlive `out`.
void ReadTypeFields(const json& fields, const TypeInfo& type, FieldReadContext& ctx,
                    std::vector<std::pair<const FieldInfo*, FieldValue>>& out) {
  if (fields.is_null()) return;
  if (!fields.is_object()) {
    Log::Error(ctx.assetPath + ": the fields of " + type.name + " must be an object");
    return;
  }
  for (auto& [name, value] : fields.items()) {
    const FieldInfo* f = type.FindField(name);
    if (!f) {
      Log::Error(ctx.assetPath + ": " + type.name + " has no field '" + name + "'");
      continue;
    }
    FieldValue v;
    std::string e;
    if (!ReadFieldValue(value, f->kind, f->typeName ? f->typeName() : "", ctx, v, e)) {
      Log::Error(ctx.assetPath + ": field " + type.name + "." + name + ": " + e);
      continue;
    }
    out.emplace_back(f, std::move(v));
  }
}

}  // namespace engine

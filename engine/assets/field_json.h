#pragma once
// Reading reflected field values from asset JSON (templates, descriptors). Internal to the asset
// loaders.
//
// Value forms by field kind: bool, integer and number as JSON scalars; text as a string; Vector2/3/4
// as [x, y, (z, w)] or {"x":..}; Quaternion as [x, y, z, w], {"x":..,"w":..} or {"euler": [x, y, z]};
// Color as [r, g, b, a] (a defaults to 1) or "#RRGGBB" / "#RRGGBBAA"; Rect as [x, y, w, h] or
// {"x", "y", "width", "height"}; lists as arrays; records as objects by field name (or arrays in
// field order); object references as null, {"ref": local id} (inside a template), an asset path
// ("Assets/.../a.png" or {"asset": path}), or an object written inline in the form a kind
// registers for it (InlineAssetReader: the render module's inline sprite
// {"texture": path, "rect": [...], "pivot": [...], "border": [...], "name": "..."}).
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_loader.h"
#include "engine/core/reflection.h"

namespace engine {

// Asset JSON keeps the file's member order, so fields are set in the order the file gives them.
using AssetJson = nlohmann::ordered_json;

struct FieldReadContext {
  std::string assetPath;  // named in every message
  const AssetResolver* resolve = nullptr;
  std::vector<std::shared_ptr<Object>>* dependencies = nullptr;  // resolved assets are kept here
  // Template-local references: maps a local id to its placeholder handle; false when unknown.
  // Absent outside templates.
  std::function<bool(int64_t id, ObjectHandle& out)> localRef;
};

// Reads `j` as a value of the given kind; false with `error` set when the shape does not fit.
bool ReadFieldValue(const AssetJson& j, FieldKind kind, const std::string& typeName, FieldReadContext& ctx,
                    FieldValue& out, std::string& error);

// Reads the members of `fields` (a JSON object) for `type`: each known field's value is appended
// to `out`; unknown fields and bad values are logged with the asset path and skipped.
void ReadTypeFields(const AssetJson& fields, const TypeInfo& type, FieldReadContext& ctx,
                    std::vector<std::pair<const FieldInfo*, FieldValue>>& out);

// Loads an asset that another asset refers to; logs and returns null when it is missing or of
// another kind.
std::shared_ptr<Object> ResolveAsset(const std::string& path, const TypeInfo* wanted, FieldReadContext& ctx);

// The value of a name in a table of {name, value} pairs (enumerations spelled out in files).
template <typename E, size_t N>
bool ValueOfName(const std::pair<const char*, E> (&names)[N], const std::string& name, E& out) {
  for (auto& [n, v] : names)
    if (name == n) {
      out = v;
      return true;
    }
  return false;
}

// Name of an asset made from the file at `path`: the file name without its extension.
std::string AssetStem(std::string_view path);

}  // namespace engine

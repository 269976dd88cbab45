#pragma once
// Turns the bytes of one asset file into an engine object through the kind that claims the path's
// extension (asset_kinds.h; the wanted kind decides where one file serves several kinds). The same
// loads serve every content provider: bundle archives, packaged files, a source tree.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace engine {

struct TypeInfo;

// Resolves a reference from one asset to another by full asset path (a template's texture, a
// material's shader). The package's implementation loads it synchronously and keeps it alive as
// long as the referring asset.
using AssetResolver = std::function<std::shared_ptr<Object>(const std::string& path, const TypeInfo* wanted)>;

// `wanted` null means "any kind": the extension decides. Returns null and sets `error` when the
// bytes are not a valid asset of that kind. Main thread (objects are made here).
std::shared_ptr<Object> LoadAssetObject(const std::string& path, std::string_view bytes, const TypeInfo* wanted,
                                        const AssetResolver& resolve, std::string* error);

// A package that caches by path hands out whichever kind of a file was loaded first. This gives
// the object as the wanted kind through the conversions the kinds register (a texture asked for
// as a sprite gives a new sprite over all of it). The object itself when it is of the wanted kind
// (or `wanted` is null), null when no conversion applies.
std::shared_ptr<Object> AssetAsKind(const std::shared_ptr<Object>& obj, const TypeInfo* wanted);

}  // namespace engine

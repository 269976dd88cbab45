#pragma once
// Turns the bytes of one asset file into an engine object, chosen by the path's extension (and the
// wanted kind where an extension serves several kinds). The same loaders serve bundles (entries of
// the bundle archive) and simulation mode (files of the source tree).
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
// bytes are not a valid asset of that kind.
std::shared_ptr<Object> LoadAssetObject(const std::string& path, std::string_view bytes, const TypeInfo* wanted,
                                        const AssetResolver& resolve, std::string* error);

// One image file serves as a texture and as a sprite, and a package that caches by path hands out
// whichever kind was loaded first. This gives the object as the wanted kind: a texture asked for
// as a sprite gives a new sprite over all of it, a sprite asked for as a texture gives its
// texture. Any other object is returned when it is of the wanted kind (or `wanted` is null), null
// otherwise.
std::shared_ptr<Object> AssetAsKind(const std::shared_ptr<Object>& obj, const TypeInfo* wanted);

}  // namespace engine

#pragma once
// The asset kinds of asset_loaders_fuzz: the first input byte, modulo the count, picks one. Shared
// with the seed generator so that its seeds start with the right byte.
#include <cstddef>
#include <iterator>

#include "engine/core/reflection.h"
#include "engine/render/texture.h"

namespace orvan_fuzz {

struct AssetKind {
  const char* extension;
  const engine::TypeInfo* (*wanted)();  // null result: the extension decides
};

inline const engine::TypeInfo* AnyKind() { return nullptr; }
inline const engine::TypeInfo* AsSprite() { return &engine::Sprite::StaticType(); }
inline const engine::TypeInfo* AsTexture() { return &engine::Texture2D::StaticType(); }

inline constexpr AssetKind kAssetKinds[] = {
    {".prefab", AnyKind},  {".scene", AnyKind},   {".asset", AnyKind},      {".mat", AnyKind},
    {".shader", AnyKind},  {".png", AnyKind},     {".png", AsSprite},       {".jpg", AsTexture},
    {".ttf", AnyKind},     {".anim", AnyKind},    {".controller", AnyKind}, {".overridecontroller", AnyKind},
    {".mesh", AnyKind},    {".navmesh", AnyKind}, {".wav", AnyKind},        {".ogg", AnyKind},
};
inline constexpr size_t kAssetKindCount = std::size(kAssetKinds);

}  // namespace orvan_fuzz

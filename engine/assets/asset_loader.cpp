#include "engine/assets/asset_loader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <stb_image.h>

#include "engine/assets/asset_loaders.h"
#include "engine/assets/descriptor_asset.h"
#include "engine/assets/field_json.h"
#include "engine/assets/text_asset.h"
#include "engine/core/field_types.h"
#include "engine/nav/nav_mesh_data.h"
#include "engine/render/texture.h"
#include "engine/ui/font.h"

namespace engine {

namespace {

using Loader = std::shared_ptr<Object> (*)(const LoadRequest&);

struct Format {
  const char* extension;
  Loader load;
};

// Lower-case extensions; ".unity" scenes use the same JSON form as ".scene".
constexpr Format kFormats[] = {
    {".prefab", LoadObjectTemplate},
    {".scene", LoadSceneAsset},
    {".unity", LoadSceneAsset},
    {".asset", LoadDescriptorAsset},
    {".mat", LoadMaterial},
    {".shader", LoadShader},
    {".png", LoadTexture},
    {".jpg", LoadTexture},
    {".jpeg", LoadTexture},
    {".ttf", LoadFont},
    {".otf", LoadFont},
    {".txt", LoadTextAsset},
    {".bytes", LoadTextAsset},
    {".json", LoadTextAsset},
    {".xml", LoadTextAsset},
    {".lua", LoadTextAsset},
    {".zip", LoadTextAsset},
    {".csv", LoadTextAsset},
    {".anim", LoadAnimationClip},
    {".controller", LoadAnimatorController},
    {".overridecontroller", LoadAnimatorOverrideController},
    {".mesh", LoadMesh},
    {".navmesh", LoadNavMeshData},
    {".wav", LoadWav},
    {".ogg", LoadOgg},
};

std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

uint32_t U32(std::string_view b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;  // little-endian host (x86-64, arm64)
}

uint32_t BE32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

uint16_t BE16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

// Largest side of a texture we decode: guards against images whose header claims gigabytes.
constexpr int kMaxTextureSide = 16384;

}  // namespace

bool ParseJsonObject(const LoadRequest& r, AssetJson& doc) {
  doc = AssetJson::parse(r.bytes.begin(), r.bytes.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    r.error = "not a JSON object";
    return false;
  }
  return true;
}

std::shared_ptr<Object> LoadTextAsset(const LoadRequest& r) {
  auto t = std::make_shared<TextAsset>();
  t->bytes.assign(r.bytes.data(), r.bytes.size());
  t->SetName(AssetStem(r.path));
  return t;
}

std::shared_ptr<Object> LoadFont(const LoadRequest& r) {
  // The sfnt header: version tag, table count, then 16-byte table records that must fit.
  std::string_view b = r.bytes;
  if (b.size() >= 12 && b.substr(0, 4) == "ttcf") {
    uint32_t count = BE32(b, 8);
    if (count == 0 || b.size() < 12 + size_t(count) * 4) {
      r.error = "font collection header is damaged";
      return nullptr;
    }
  } else {
    if (b.size() < 12) {
      r.error = "too short for a font (" + std::to_string(b.size()) + " bytes)";
      return nullptr;
    }
    uint32_t tag = BE32(b, 0);
    if (tag != 0x00010000u && b.substr(0, 4) != "OTTO" && b.substr(0, 4) != "true") {
      r.error = "not a TrueType or OpenType font (no sfnt header)";
      return nullptr;
    }
    uint16_t tables = BE16(b, 4);
    if (tables == 0 || b.size() < 12 + size_t(tables) * 16) {
      r.error = "font table directory is damaged";
      return nullptr;
    }
    for (uint16_t i = 0; i < tables; ++i) {
      size_t rec = 12 + size_t(i) * 16;
      uint64_t off = BE32(b, rec + 8), len = BE32(b, rec + 12);
      if (off + len > b.size()) {
        r.error = "font table '" + std::string(b.substr(rec, 4)) + "' lies past the end of the file";
        return nullptr;
      }
    }
  }
  auto f = std::make_shared<Font>();
  f->data.assign(b.begin(), b.end());
  f->SetName(AssetStem(r.path));
  return f;
}

std::shared_ptr<Object> LoadTexture(const LoadRequest& r) {
  std::string_view b = r.bytes;
  bool png = b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
  bool jpg = b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
             static_cast<unsigned char>(b[2]) == 0xFF;
  if (!png && !jpg) {
    r.error = "not a PNG or JPEG image";
    return nullptr;
  }
  if (b.size() > static_cast<size_t>(INT32_MAX)) {
    r.error = "image file too large";
    return nullptr;
  }
  auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  int len = static_cast<int>(b.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    r.error = std::string("damaged image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "unreadable header");
    return nullptr;
  }
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide) {
    r.error = "image size " + std::to_string(w) + "x" + std::to_string(h) + " is outside 1.." +
              std::to_string(kMaxTextureSide);
    return nullptr;
  }
  stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &comp, 4);
  if (!px) {
    r.error = std::string("damaged image: ") + (stbi_failure_reason() ? stbi_failure_reason() : "cannot decode");
    return nullptr;
  }
  auto tex = std::make_shared<Texture2D>(w, h);
  // the file's rows run top down; ours from the bottom
  size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) std::memcpy(tex->pixels.data() + size_t(h - 1 - y) * row, px + size_t(y) * row, row);
  stbi_image_free(px);
  tex->SetName(AssetStem(r.path));
  if (r.wanted && !tex->IsA(*r.wanted))
    if (auto asKind = AssetAsKind(tex, r.wanted)) return asKind;
  return tex;
}

std::shared_ptr<Object> LoadNavMeshData(const LoadRequest& r) {
  // Detour's own layouts: a tile set ("MSET" header, parameters, then tiles each with a header of
  // tile reference and size) or a single tile ("DNAV" header). Both store the magic as a
  // little-endian integer, so the bytes read backwards.
  constexpr uint32_t kSetMagic = 'M' << 24 | 'S' << 16 | 'E' << 8 | 'T';
  constexpr uint32_t kTileMagic = 'D' << 24 | 'N' << 16 | 'A' << 8 | 'V';
  constexpr int kSetVersion = 1, kTileVersion = 7;
  constexpr size_t kSetHeader = 12 + 28, kTileHeader = 8;
  std::string_view b = r.bytes;
  auto nav = std::make_shared<NavMeshData>();
  auto tileOk = [&](size_t at, size_t size) {
    return size >= 8 && at + size <= b.size() && U32(b, at) == kTileMagic && static_cast<int>(U32(b, at + 4)) == kTileVersion;
  };
  if (b.size() >= 8 && U32(b, 0) == kSetMagic) {
    if (b.size() < kSetHeader) {
      r.error = "navigation tile set header is cut short";
      return nullptr;
    }
    nav->version = static_cast<int>(U32(b, 4));
    if (nav->version != kSetVersion) {
      r.error = "navigation tile set version " + std::to_string(nav->version) + " (expected 1)";
      return nullptr;
    }
    int32_t tiles = static_cast<int32_t>(U32(b, 8));
    if (tiles < 0) {
      r.error = "negative navigation tile count";
      return nullptr;
    }
    size_t at = kSetHeader;
    for (int32_t i = 0; i < tiles; ++i) {
      if (at + kTileHeader > b.size()) {
        r.error = "navigation tile " + std::to_string(i) + " is missing";
        return nullptr;
      }
      uint32_t ref = U32(b, at);
      int32_t size = static_cast<int32_t>(U32(b, at + 4));
      at += kTileHeader;
      if (!ref || size <= 0) break;  // the baking tool stops at the first empty tile
      if (!tileOk(at, static_cast<size_t>(size))) {
        r.error = "navigation tile " + std::to_string(i) + " is damaged";
        return nullptr;
      }
      at += static_cast<size_t>(size);
      ++nav->tileCount;
    }
    nav->tiled = true;
  } else if (b.size() >= 8 && U32(b, 0) == kTileMagic) {
    nav->version = static_cast<int>(U32(b, 4));
    if (nav->version != kTileVersion) {
      r.error = "navigation tile version " + std::to_string(nav->version) + " (expected 7)";
      return nullptr;
    }
    nav->tileCount = 1;
  } else {
    r.error = "not baked navigation data (no tile set or tile header)";
    return nullptr;
  }
  nav->bytes.assign(b.data(), b.size());
  nav->SetName(AssetStem(r.path));
  return nav;
}

std::shared_ptr<Object> LoadDescriptorAsset(const LoadRequest& r) {
  AssetJson doc;
  if (!ParseJsonObject(r, doc)) return nullptr;
  auto t = doc.find("type");
  if (t == doc.end() || !t->is_string()) {
    r.error = "no \"type\" naming the descriptor class";
    return nullptr;
  }
  const TypeInfo* type = TypeRegistry::Find(t->get<std::string>());
  if (!type) {
    r.error = "unknown descriptor class " + t->get<std::string>();
    return nullptr;
  }
  if (!type->IsSubclassOf(DescriptorAsset::StaticType()) || !type->factory) {
    r.error = type->name + " is not a descriptor class that can be made";
    return nullptr;
  }
  std::shared_ptr<DescriptorAsset> d(static_cast<DescriptorAsset*>(type->factory().release()));
  d->SetName(AssetStem(r.path));
  FieldReadContext ctx = ReadContextFor(r, &d->dependencies);
  std::vector<std::pair<const FieldInfo*, FieldValue>> values;
  if (auto f = doc.find("fields"); f != doc.end()) ReadTypeFields(*f, *type, ctx, values);
  for (auto& [field, value] : values) field->set(*d, value);
  d->OnLoaded();
  return d;
}

std::shared_ptr<Object> AssetAsKind(const std::shared_ptr<Object>& obj, const TypeInfo* wanted) {
  if (!obj || !wanted || obj->IsA(*wanted)) return obj;
  if (auto tex = std::dynamic_pointer_cast<Texture2D>(obj); tex && Sprite::StaticType().IsSubclassOf(*wanted)) {
    auto s = Sprite::Create(tex, Rect{0, 0, static_cast<float>(tex->width), static_cast<float>(tex->height)});
    s->SetName(tex->name());
    return s;
  }
  if (auto sp = std::dynamic_pointer_cast<Sprite>(obj); sp && sp->texture && sp->texture->IsA(*wanted)) return sp->texture;
  return nullptr;
}

std::shared_ptr<Object> LoadAssetObject(const std::string& path, std::string_view bytes, const TypeInfo* wanted,
                                        const AssetResolver& resolve, std::string* error) {
  std::string err;
  std::string ext = Extension(path);
  const Format* fmt = nullptr;
  for (auto& f : kFormats)
    if (ext == f.extension) fmt = &f;
  std::shared_ptr<Object> obj;
  if (!fmt) {
    // Any file can be read as raw bytes when that is what the caller asks for.
    if (wanted && wanted->IsSubclassOf(TextAsset::StaticType()))
      obj = LoadTextAsset({path, bytes, wanted, resolve, err});
    else
      err = "no loader for files of type '" + (ext.empty() ? std::string("(none)") : ext) + "'";
  } else {
    try {
      obj = fmt->load({path, bytes, wanted, resolve, err});
    } catch (const std::exception& e) {  // a loader's library threw on hostile bytes
      obj = nullptr;
      err = e.what();
    }
  }
  if (obj && wanted && !obj->IsA(*wanted)) {
    err = "is a " + obj->GetType().name + ", not a " + wanted->name;
    obj = nullptr;
  }
  if (!obj) {
    if (err.empty()) err = "cannot be loaded";
    if (error) *error = err;
    return nullptr;
  }
  SharedObjects::Register(obj);
  return obj;
}

}  // namespace engine

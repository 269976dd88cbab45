// The font asset kind (TrueType, OpenType, collections): the parse stage checks the sfnt table
// directory against the file's size; the text generator rasterises from the bytes later.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/assets/asset_kinds.h"
#include "engine/ui/font.h"

namespace engine {
namespace {

uint32_t BE32(std::string_view b, size_t at) {
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

uint16_t BE16(std::string_view b, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

// The checked font: its bytes copied, or where they are mapped with what keeps them there.
struct FontBytes {
  std::vector<uint8_t> copy;
  std::string_view mapped;
  std::shared_ptr<const void> owner;
};

std::optional<FontBytes> CheckFont(const LoadRequest& r) {
  // The sfnt header: version tag, table count, then 16-byte table records that must fit.
  std::string_view b = r.bytes;
  if (b.size() >= 12 && b.substr(0, 4) == "ttcf") {
    uint32_t count = BE32(b, 8);
    if (count == 0 || b.size() < 12 + size_t(count) * 4) {
      r.error = "font collection header is damaged";
      return std::nullopt;
    }
  } else {
    if (b.size() < 12) {
      r.error = "too short for a font (" + std::to_string(b.size()) + " bytes)";
      return std::nullopt;
    }
    uint32_t tag = BE32(b, 0);
    if (tag != 0x00010000u && b.substr(0, 4) != "OTTO" && b.substr(0, 4) != "true") {
      r.error = "not a TrueType or OpenType font (no sfnt header)";
      return std::nullopt;
    }
    uint16_t tables = BE16(b, 4);
    if (tables == 0 || b.size() < 12 + size_t(tables) * 16) {
      r.error = "font table directory is damaged";
      return std::nullopt;
    }
    for (uint16_t i = 0; i < tables; ++i) {
      size_t rec = 12 + size_t(i) * 16;
      uint64_t off = BE32(b, rec + 8), len = BE32(b, rec + 12);
      if (off + len > b.size()) {
        r.error = "font table '" + std::string(b.substr(rec, 4)) + "' lies past the end of the file";
        return std::nullopt;
      }
    }
  }
  if (r.owner) return FontBytes{{}, b, r.owner};
  FontBytes out;
  out.copy.resize(b.size());
  std::memcpy(out.copy.data(), b.data(), b.size());
  return out;
}

std::shared_ptr<Object> MakeFont(FontBytes& bytes, const LoadRequest& r) {
  auto f = std::make_shared<Font>();
  if (bytes.owner)
    f->UseMappedBytes(bytes.mapped, std::move(bytes.owner));
  else
    f->data = std::move(bytes.copy);
  f->SetName(AssetStem(r.path));
  Font::Register(f);
  return f;
}

const AssetKindRegistration kFont(TwoStageAssetKind<FontBytes>("font", {".ttf", ".otf", ".ttc"}, CheckFont, MakeFont));

}  // namespace
}  // namespace engine

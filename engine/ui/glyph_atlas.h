#pragma once
// The shared glyph atlas: one RGBA texture (white, coverage in alpha) that every font rasterizes
// into, packed in shelves. When a glyph does not fit, the texture grows (doubling its smaller
// side) up to maxSize; when even that is full it is rebuilt: cleared, and every text lays itself
// out again. Growing and rebuilding both change the texture coordinates of glyphs already placed,
// so either bumps generation(), which texts compare with the one they were built at.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/math/math.h"
#include "engine/render/texture.h"

namespace engine {

// One glyph of one font at one pixel size and style: its metrics in pixels and its place in the
// atlas (x, y from the atlas's bottom left; empty for a blank glyph such as a space).
struct GlyphAtlasEntry {
  uint32_t glyphIndex = 0;
  uint32_t fontUid = 0;
  float advance = 0;
  int bearingX = 0, bearingY = 0;  // left edge from the pen, top edge above the baseline
  int width = 0, height = 0;
  int x = 0, y = 0;
};

class GlyphAtlas {
 public:
  static GlyphAtlas& Shared();
  GlyphAtlas();

  static uint64_t Key(uint32_t fontUid, uint32_t glyphIndex, int pixelSize, int style) {
    return (uint64_t(fontUid) << 44) ^ (uint64_t(glyphIndex & 0xFFFFFu) << 24) ^ (uint64_t(pixelSize & 0xFFFFF) << 4) ^
           uint64_t(style & 0xF);
  }
  const GlyphAtlasEntry* Find(uint64_t key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // Places a glyph whose coverage bitmap (rows from the top, `pitch` bytes apart) is w x h.
  // Null when it cannot fit even in a freshly rebuilt atlas of the largest size.
  const GlyphAtlasEntry* Add(uint64_t key, GlyphAtlasEntry entry, const uint8_t* coverage, int pitch);
  // Forgets a font's glyphs (its pixels are reclaimed at the next rebuild).
  void Forget(uint32_t fontUid);

  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  int width() const { return texture_->width; }
  int height() const { return texture_->height; }
  uint32_t generation() const { return generation_; }
  uint32_t rebuilds() const { return rebuilds_; }
  size_t glyphCount() const { return entries_.size(); }
  // Texture coordinates of a glyph's corners, and of a point where the atlas is always empty
  // (for quads that show nothing).
  Vector4 UVRect(const GlyphAtlasEntry& e) const;  // uMin, vMin, uMax, vMax
  Vector2 BlankUV() const { return {1.0f / float(width()), 1.0f / float(height())}; }

  // Sizes: the first texture, and the largest before a rebuild (tests use small ones).
  void Reset(int initialSize = 256, int maxSize = 4096);
  // Empties the atlas at its current size (the rebuild); generation changes.
  void Clear();

 private:
  struct Shelf {
    int y, height, used;
  };
  bool Place(int w, int h, int* x, int* y);
  bool Grow();
  std::shared_ptr<Texture2D> texture_;
  std::vector<Shelf> shelves_;
  int top_ = 0;  // first row above the last shelf
  int maxSize_ = 4096;
  uint32_t generation_ = 1, rebuilds_ = 0;
  std::unordered_map<uint64_t, GlyphAtlasEntry> entries_;
};

}  // namespace engine

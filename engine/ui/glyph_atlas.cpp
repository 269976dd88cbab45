#include "engine/ui/glyph_atlas.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {
constexpr int kPad = 1;       // empty pixels around each glyph, so bilinear sampling stays inside
constexpr int kReserved = 2;  // the bottom-left 2x2 stays empty: BlankUV samples there
}  // namespace

GlyphAtlas& GlyphAtlas::Shared() {
  static GlyphAtlas atlas;
  return atlas;
}

GlyphAtlas::GlyphAtlas() : texture_(std::make_shared<Texture2D>(256, 256)) {
  texture_->SetName("Font Atlas");
  texture_->wrapMode = TextureWrapMode::Clamp;
  Reset();
}

void GlyphAtlas::Reset(int initialSize, int maxSize) {
  maxSize_ = std::max(maxSize, initialSize);
  texture_->width = texture_->height = initialSize;
  texture_->pixels.assign(size_t(initialSize) * initialSize * 4, 0);
  for (size_t i = 0; i < texture_->pixels.size(); i += 4) texture_->pixels[i] = texture_->pixels[i + 1] = texture_->pixels[i + 2] = 255;
  Clear();
}

void GlyphAtlas::Clear() {
  entries_.clear();
  shelves_.clear();
  top_ = 0;
  auto& px = texture_->pixels;
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 0;
  ++generation_;
  ++rebuilds_;
  texture_->Apply();
}

bool GlyphAtlas::Place(int w, int h, int* x, int* y) {
  const int W = width(), H = height();
  // The shelf that wastes the least height; glyphs of one size share shelves.
  Shelf* best = nullptr;
  for (auto& s : shelves_)
    if (s.height >= h && s.height <= h + h / 3 + 2 && s.used + w <= W && (!best || s.height < best->height)) best = &s;
  if (!best && top_ + h <= H && w <= W) {
    int start = shelves_.empty() ? kReserved : 0;  // keep the blank corner on the first shelf
    shelves_.push_back({top_, h, start});
    top_ += h;
    best = &shelves_.back();
    if (best->used + w > W) return false;
  }
  if (!best) return false;
  *x = best->used;
  *y = best->y;
  best->used += w;
  return true;
}

bool GlyphAtlas::Grow() {
  int W = width(), H = height();
  if (W >= maxSize_ && H >= maxSize_) return false;
  int nw = W, nh = H;
  if (W <= H && W < maxSize_) nw = W * 2;
  else nh = H * 2;
  std::vector<uint8_t> grown(size_t(nw) * nh * 4, 0);
  for (size_t i = 0; i < grown.size(); i += 4) grown[i] = grown[i + 1] = grown[i + 2] = 255;
  // Rows count from the bottom, so every placed glyph keeps its pixel position.
  for (int row = 0; row < H; ++row)
    std::memcpy(&grown[size_t(row) * nw * 4], &texture_->pixels[size_t(row) * W * 4], size_t(W) * 4);
  texture_->pixels = std::move(grown);
  texture_->width = nw;
  texture_->height = nh;
  ++generation_;
  texture_->Apply();
  return true;
}

const GlyphAtlasEntry* GlyphAtlas::Add(uint64_t key, GlyphAtlasEntry e, const uint8_t* coverage, int pitch) {
  if (e.width > 0 && e.height > 0) {
    int w = e.width + kPad, h = e.height + kPad, x = 0, y = 0;
    while (!Place(w, h, &x, &y)) {
      if (Grow()) continue;
      if (entries_.empty() || w > maxSize_ || h > maxSize_) return nullptr;
      Clear();
    }
    e.x = x;
    e.y = y;
    auto& px = texture_->pixels;
    const int W = width();
    // The bitmap's first row is its top: it goes to the highest atlas row of the slot.
    for (int r = 0; r < e.height; ++r) {
      const uint8_t* src = coverage + ptrdiff_t(r) * pitch;
      size_t row = size_t(y + e.height - 1 - r);
      for (int c = 0; c < e.width; ++c) px[(row * W + size_t(x + c)) * 4 + 3] = src[c];
    }
    texture_->Apply();
  }
  return &(entries_[key] = e);
}

void GlyphAtlas::Forget(uint32_t fontUid) {
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.fontUid == fontUid; });
}

Vector4 GlyphAtlas::UVRect(const GlyphAtlasEntry& e) const {
  if (e.width <= 0 || e.height <= 0) {
    Vector2 b = BlankUV();
    return {b.x, b.y, b.x, b.y};
  }
  float W = float(width()), H = float(height());
  return {float(e.x) / W, float(e.y) / H, float(e.x + e.width) / W, float(e.y + e.height) / H};
}

}  // namespace engine

/*
 * Opens font bytes with FreeType, finds which font can supply a character, rasterizes glyphs into
 * the shared atlas and reads line metrics and kerning. GetGlyph picks a provider through
 * FindProvider, looks in the atlas under that provider's uid, and renders only on a miss.
 * Operations that need the face go through face(), which opens it at most once, and those that
 * need a size go through SetPixelSize, since a face holds one current size shared by metrics,
 * kerning and glyph loading. Process-wide state is the FreeType library, the default font and a
 * name registry that does not own its fonts.
 */
#include "engine/ui/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>

#include <atomic>
#include <cmath>
#include <map>

#include "engine/core/field_types.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/ui/glyph_atlas.h"

namespace engine {

ORVAN_DEFINE_TYPE(Font, Object, "Engine.Font", [](auto& t) {
  t.Field("faceIndex", &Font::faceIndex);
  t.Field("fallbackFontNames", &Font::fallbackFontNames);
})

namespace {

FT_Library Library() {
  // Started once, on first use. A failed start leaves null here for good, so callers test it
  // before opening a face.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) Log::Error("FreeType could not start: no text can be drawn");
    return l;
  }();
  return lib;
}

// Starts at 1, so 0, the default fontUid of an atlas entry, never names the first font. Atlas keys
// contain this number, so two live fonts must not share one.
std::atomic<uint32_t> gNextUid{1};
std::shared_ptr<Font>& DefaultFont() {
  static std::shared_ptr<Font> f;
  return f;
}
// Weak pointers: being registered does not keep a font alive, and Find gives null once its last
// owner lets go.
std::map<std::string, std::weak_ptr<Font>>& Registry() {
  static std::map<std::string, std::weak_ptr<Font>> r;
  return r;
}

std::string FtError(FT_Error e) {
  // FreeType returns null here when it is built without its message table, so the bare number is
  // used instead.
  const char* s = FT_Error_String(e);
  return s ? s : "FreeType error " + std::to_string(e);
}

}  // namespace

Font::Font() : uid_(gNextUid++) {}

// The shaper goes before the face it reads, and the face before `data` and mappedOwner_, which as
// members outlive this body. Forget then drops the atlas entries made under this uid.
Font::~Font() {
  if (shaper_) hb_font_destroy(static_cast<hb_font_t*>(shaper_));
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  GlyphAtlas::Shared().Forget(uid_);
}

std::shared_ptr<Font> Font::FromBytes(std::vector<uint8_t> bytes, const std::string& name, std::string* error,
                                      int faceIndex) {
  auto f = std::make_shared<Font>();
  f->data = std::move(bytes);
  f->faceIndex = faceIndex;
  f->SetName(name);
  FT_Face face = nullptr;
  // FreeType does not copy the bytes: it reads from f->data as long as the face is open, so `data`
  // must not be changed or resized after this.
  FT_Error e = Library() ? FT_New_Memory_Face(Library(), f->data.data(), FT_Long(f->data.size()), faceIndex, &face)
                         : FT_Err_Invalid_Library_Handle;
  if (e != 0) {
    if (error) *error = name + ": not a font FreeType can open (" + FtError(e) + ")";
    return nullptr;
  }
  f->face_ = face;
  // Marks the opening as done, so face() does not open a second one and leak this face.
  f->opened_ = true;
  return f;
}

std::shared_ptr<Font> Font::FromFile(const std::string& path, std::string* error, int faceIndex) {
  auto bytes = ReadWholeFile(path);
  if (!bytes) {
    if (error) *error = path + ": cannot read";
    return nullptr;
  }
  // "fonts/Sans.Bold.ttf" gives "Sans.Bold". With no slash, find_last_of gives npos, and npos + 1
  // wraps to 0, which keeps the whole path.
  std::string stem = path.substr(path.find_last_of('/') + 1);
  stem = stem.substr(0, stem.find_last_of('.'));
  return FromBytes(std::vector<uint8_t>(bytes->begin(), bytes->end()), stem, error, faceIndex);
}

void Font::SetDefault(std::shared_ptr<Font> font) { DefaultFont() = std::move(font); }
std::shared_ptr<Font> Font::GetDefault() { return DefaultFont(); }

void Font::Register(const std::shared_ptr<Font>& font) {
  // A later font of the same name replaces the earlier one.
  if (font && !font->name().empty()) Registry()[font->name()] = font;
}

std::shared_ptr<Font> Font::Find(const std::string& name) {
  auto it = Registry().find(name);
  return it == Registry().end() ? nullptr : it->second.lock();
}

// Must come before the face is first opened: an open face keeps reading the old bytes, and opened_
// is not reset here. A non-null owner is what makes face() choose the mapped bytes over `data`.
void Font::UseMappedBytes(std::string_view bytes, std::shared_ptr<const void> owner) {
  mapped_ = bytes;
  mappedOwner_ = std::move(owner);
  data.clear();
}

void* Font::face() {
  if (!opened_) {
    // Set before the attempt, so a damaged font is tried and logged once, not at each character.
    opened_ = true;
    FT_Face f = nullptr;
    const auto* bytes = mappedOwner_ ? reinterpret_cast<const FT_Byte*>(mapped_.data()) : data.data();
    const size_t size = mappedOwner_ ? mapped_.size() : data.size();
    FT_Error e = Library() ? FT_New_Memory_Face(Library(), bytes, FT_Long(size), faceIndex, &f)
                           : FT_Err_Invalid_Library_Handle;
    if (e != 0) Log::Error("font " + name() + " cannot be opened (" + FtError(e) + "): its text is not drawn");
    else face_ = f;
  }
  return face_;
}

bool Font::valid() { return face() != nullptr; }

std::string Font::familyName() {
  auto* f = static_cast<FT_Face>(face());
  return f && f->family_name ? f->family_name : "";
}

uint32_t Font::GlyphIndex(char32_t c) {
  auto* f = static_cast<FT_Face>(face());
  return f ? FT_Get_Char_Index(f, FT_ULong(c)) : 0;
}

bool Font::SetPixelSize(int px) {
  auto* f = static_cast<FT_Face>(face());
  if (!f) return false;
  // Repeated calls at one size are cheap, which matters as each glyph and kerning request passes
  // through here.
  if (px == currentSize_) return true;
  if (FT_Set_Pixel_Sizes(f, 0, FT_UInt(px)) != 0) return false;
  currentSize_ = px;
  // HarfBuzz keeps its own scale taken from the face; without this call it would go on giving
  // positions for the previous size.
  if (shaper_) hb_ft_font_changed(static_cast<hb_font_t*>(shaper_));
  return true;
}

Font::LineMetrics Font::Metrics(int pixelSize) {
  LineMetrics m;
  if (!SetPixelSize(pixelSize)) {
    // Without a usable face the layout still gets plausible numbers: at 20 pixels, ascent 16,
    // descent 4 and line height 20.
    m.ascent = float(pixelSize) * 0.8f;
    m.descent = float(pixelSize) * 0.2f;
    m.lineHeight = float(pixelSize);
    return m;
  }
  auto* f = static_cast<FT_Face>(face_);
  // FreeType gives 26.6 fixed point, 64 units to the pixel: 1216 is 19 pixels. Its descender is
  // negative below the baseline, hence the sign change.
  m.ascent = float(f->size->metrics.ascender) / 64.0f;
  m.descent = -float(f->size->metrics.descender) / 64.0f;
  m.lineHeight = float(f->size->metrics.height) / 64.0f;
  // Keeps lines from overlapping: ascent 19 and descent 5 raise a height of 23 to 24.
  if (m.lineHeight < m.ascent + m.descent) m.lineHeight = m.ascent + m.descent;
  return m;
}

bool Font::KernRun(const char32_t* text, size_t n, int pixelSize, float* adjust) {
  if (n < 2 || !SetPixelSize(pixelSize)) return false;
  // Made on first use and kept for later runs. It holds its own reference to the face.
  if (!shaper_) shaper_ = hb_ft_font_create_referenced(static_cast<FT_Face>(face_));
  auto* font = static_cast<hb_font_t*>(shaper_);
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text), int(n), 0, int(n));
  hb_buffer_guess_segment_properties(buf);
  static const hb_feature_t kNoSubstitution[] = {
      {HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u}, {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
      {HB_TAG('d', 'l', 'i', 'g'), 0, 0, ~0u}, {HB_TAG('c', 'a', 'l', 't'), 0, 0, ~0u}};
  hb_shape(font, buf, kNoSubstitution, 4);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  // `adjust` is indexed by character, so the result is usable only when glyph i belongs to
  // character i. Right-to-left runs and merged or split clusters are refused before anything is
  // written.
  bool ok = count == n && HB_DIRECTION_IS_FORWARD(hb_buffer_get_direction(buf));
  for (unsigned i = 0; ok && i < count; ++i) ok = info[i].cluster == i;
  if (ok)
    for (unsigned i = 0; i < count; ++i)
      adjust[i] = float(pos[i].x_advance - hb_font_get_glyph_h_advance(font, info[i].codepoint)) / 64.0f;
  hb_buffer_destroy(buf);
  return ok;
}

void Font::ResolveFallbackNames() {
  // Names are resolved once, so a font registered after this is not picked up.
  namesResolved_ = true;
  for (auto& n : fallbackFontNames) {
    auto f = Find(n);
    if (!f) {
      Log::Warning("font " + name() + ": fallback font " + n + " is not loaded");
      continue;
    }
    // Named fonts follow those already in `fallbacks`. The font itself is skipped, as holding a
    // shared_ptr to itself would keep it alive forever.
    if (f.get() != this) fallbacks.push_back(std::move(f));
  }
}

Font* Font::FindProvider(char32_t c, uint32_t* glyphIndex) {
  if (!namesResolved_) ResolveFallbackNames();
  if ((*glyphIndex = GlyphIndex(c)) != 0) return this;
  // Fallbacks of fallbacks are asked too, breadth first, each font once.
  std::vector<Font*> queue, seen{this};
  for (auto& f : fallbacks)
    if (f) queue.push_back(f.get());
  // The default font is queued right after the direct fallbacks. If this font lists B and C, and B
  // lists D, the order asked is this, B, C, default, D.
  if (auto d = GetDefault()) queue.push_back(d.get());
  for (size_t i = 0; i < queue.size(); ++i) {
    Font* f = queue[i];
    // Fonts may name each other in a circle; skipping those already asked is what ends the loop.
    if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
    seen.push_back(f);
    if (!f->namesResolved_) f->ResolveFallbackNames();
    if ((*glyphIndex = f->GlyphIndex(c)) != 0) return f;
    for (auto& g : f->fallbacks)
      if (g) queue.push_back(g.get());
  }
  *glyphIndex = 0;
  // Index 0 is the missing-glyph box, drawn from this font if its face opened.
  return valid() ? this : nullptr;
}

const GlyphAtlasEntry* Font::GetGlyph(char32_t c, int pixelSize, FontStyle style) {
  uint32_t index = 0;
  Font* from = FindProvider(c, &index);
  if (!from) return nullptr;
  auto& atlas = GlyphAtlas::Shared();
  // Keyed by the font that supplies the glyph, so fonts sharing a fallback share its atlas
  // entries.
  uint64_t key = GlyphAtlas::Key(from->uid_, index, pixelSize, int(style));
  if (const auto* e = atlas.Find(key)) return e;
  if (!from->SetPixelSize(pixelSize)) return nullptr;
  auto* f = static_cast<FT_Face>(from->face_);
  // Outlines are preferred, because the slant and emboldening below work on them; the second load
  // accepts embedded bitmaps.
  if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 &&
      FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0)
    return nullptr;
  // Bold and italic are made from the regular outline, as the fonts here have no such faces.
  if (style == FontStyle::Italic || style == FontStyle::BoldAndItalic) FT_GlyphSlot_Oblique(f->glyph);
  if (style == FontStyle::Bold || style == FontStyle::BoldAndItalic) FT_GlyphSlot_Embolden(f->glyph);
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
  const FT_Bitmap& bm = f->glyph->bitmap;
  GlyphAtlasEntry e;
  e.glyphIndex = index;
  e.fontUid = from->uid_;
  // Whole-pixel advances: 617 / 64 is 9.64 and becomes 10.
  e.advance = std::round(float(f->glyph->advance.x) / 64.0f);
  e.bearingX = f->glyph->bitmap_left;
  e.bearingY = f->glyph->bitmap_top;
  e.width = int(bm.width);
  e.height = int(bm.rows);
  // The bitmap belongs to the face's glyph slot and is overwritten by the next load, so Add copies
  // it now. The returned pointer is into the atlas and is dead once the atlas is cleared, which a
  // later Add may do.
  return atlas.Add(key, e, bm.buffer, bm.pitch);
}

}  // namespace engine

#pragma once
// A font asset: the TTF/OTF/TTC bytes and a FreeType face opened on them when first used. Glyphs
// are rasterized at a pixel size and style into the shared glyph atlas, once per font, size and
// style. A character the font lacks comes from its fallbacks, in order, then from the default
// font; when nobody has it the font's own missing-glyph box is drawn.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflection.h"

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct GlyphAtlasEntry;

class Font : public Object {
  ORVAN_TYPE(Font)
 public:
  Font();
  ~Font() override;
  std::vector<uint8_t> data;  // the font file's bytes, unless they are mapped (UseMappedBytes)
  int faceIndex = 0;  // face of a collection (.ttc)
  // Reads the font from bytes that stay where they are (a stored bundle entry, mapped) for as long
  // as `owner` is held, in place of `data`: a large font is not copied, and only the tables and
  // glyphs used come into memory.
  void UseMappedBytes(std::string_view bytes, std::shared_ptr<const void> owner);
  // Fonts asked, in order, for the characters this one lacks: named ones are looked up among the
  // loaded fonts by name when first needed.
  std::vector<std::string> fallbackFontNames;
  std::vector<std::shared_ptr<Font>> fallbacks;

  // A font over the bytes of a file; null and `error` when FreeType cannot open them.
  static std::shared_ptr<Font> FromBytes(std::vector<uint8_t> bytes, const std::string& name, std::string* error,
                                         int faceIndex = 0);
  static std::shared_ptr<Font> FromFile(const std::string& path, std::string* error, int faceIndex = 0);

  // The last font asked for characters nobody else has.
  static void SetDefault(std::shared_ptr<Font> font);
  static std::shared_ptr<Font> GetDefault();
  // Loaded fonts by name, for fallbacks named in data (the asset kind registers what it makes).
  static void Register(const std::shared_ptr<Font>& font);
  static std::shared_ptr<Font> Find(const std::string& name);

  // Whether the face opened (it opens on first use; a damaged file logs one error).
  bool valid();
  std::string familyName();
  // The face's own glyph for a character; 0 when it has none.
  uint32_t GlyphIndex(char32_t c);
  bool HasCharacter(char32_t c) { return GlyphIndex(c) != 0; }

  // Line metrics at a pixel size, in pixels: ascent above the baseline, descent below it (a
  // positive number), and the distance from one baseline to the next.
  struct LineMetrics {
    float ascent = 0, descent = 0, lineHeight = 0;
  };
  LineMetrics Metrics(int pixelSize);

  // The glyph of a character at a size and style from this font or its fallbacks, rasterized into
  // the shared atlas on first use. Null only when no font at all could give one.
  const GlyphAtlasEntry* GetGlyph(char32_t c, int pixelSize, FontStyle style);
  // Kerning of a run of characters this face has, at a size: `adjust[i]` pixels are added to the
  // advance of character i. HarfBuzz reads the font's positioning tables (GPOS, else kern);
  // ligatures and other substitutions are not applied, so each character keeps its own glyph.
  // False, with nothing adjusted, when the run does not shape one glyph per character.
  bool KernRun(const char32_t* text, size_t n, int pixelSize, float* adjust);

  uint32_t uid() const { return uid_; }
  void* face();  // the FT_Face, null when it cannot open

 private:
  friend struct FontAccess;
  bool SetPixelSize(int px);
  Font* FindProvider(char32_t c, uint32_t* glyphIndex);
  void ResolveFallbackNames();
  void* face_ = nullptr;
  void* shaper_ = nullptr;  // hb_font_t over the face
  std::string_view mapped_;  // with UseMappedBytes: the bytes FreeType reads, kept by mappedOwner_
  std::shared_ptr<const void> mappedOwner_;
  bool opened_ = false, namesResolved_ = false;
  int currentSize_ = 0;
  uint32_t uid_;
};

}  // namespace engine

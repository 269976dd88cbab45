#pragma once
// The text generator: lays a text out in a rectangle with a font and settings, and gives four
// vertices to every character of its input (spaces, line breaks and rich-text tags included),
// corners in the order top-left, top-right, bottom-right, bottom-left. Code that walks the
// vertices of a text counts on that: character k owns vertices 4k .. 4k+3.
//
// - A drawn glyph gets its quad; a space or tab a blank quad over its advance (drawn as nothing);
//   a line break, a tag and a character cut off by vertical truncation a quad collapsed onto the
//   pen position. A quad tag's quad sits on its first character ('<').
// - Positions are in pixels (the rect's units times scaleFactor) relative to the pivot of the
//   generation rectangle; the caller divides by scaleFactor.
// - Characters are Unicode characters of the UTF-8 input (CharacterCount in rich_text.h).
#include <memory>
#include <string>
#include <vector>

#include "engine/math/math.h"
#include "engine/ui/font.h"
#include "engine/ui/text_anchor.h"
#include "engine/ui/ui_vertex.h"

namespace engine {

enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

struct TextGenerationSettings {
  std::shared_ptr<Font> font;
  Color color = Color::white();
  int fontSize = 14;
  float lineSpacing = 1;
  bool richText = true;
  float scaleFactor = 1;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  bool resizeTextForBestFit = false;
  int resizeTextMinSize = 10, resizeTextMaxSize = 40;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  Vector2 generationExtents;  // the rectangle's size, in its units
  Vector2 pivot{0.5f, 0.5f};
  bool operator==(const TextGenerationSettings&) const = default;
};

struct UICharInfo {
  Vector2 cursorPos;  // pen position at the top of the character's line
  float charWidth = 0;
};

struct UILineInfo {
  int startCharIdx = 0;
  int height = 0;
  float topY = 0;
  float leading = 0;
};

class TextGenerator {
 public:
  // Lays `text` out; false when the settings have no usable font (nothing is produced). A text
  // and settings equal to the last ones, with the atlas unchanged since, cost nothing.
  bool Populate(const std::string& text, const TextGenerationSettings& settings);
  void Invalidate() { valid_ = false; }

  const std::vector<UIVertex>& verts() const { return verts_; }
  const std::vector<UICharInfo>& characters() const { return chars_; }
  const std::vector<UILineInfo>& lines() const { return lines_; }
  int vertexCount() const { return int(verts_.size()); }
  int characterCount() const { return int(chars_.size()); }
  int lineCount() const { return int(lines_.size()); }
  // Characters on the lines that were kept (all of them unless vertical truncation cut lines).
  int characterCountVisible() const { return visibleChars_; }
  int fontSizeUsedForBestFit() const { return fontSizeUsed_; }
  Rect rectExtents() const { return extents_; }  // of the drawn glyphs, pixels
  // The atlas generation the vertices were made at: a different one means their texture
  // coordinates are stale.
  uint32_t atlasGeneration() const { return atlasGeneration_; }

  // Preferred size in pixels: the widest line with no wrapping; the height of the text wrapped
  // at the settings' width with nothing cut.
  float GetPreferredWidth(const std::string& text, const TextGenerationSettings& settings);
  float GetPreferredHeight(const std::string& text, const TextGenerationSettings& settings);

 private:
  std::vector<UIVertex> verts_;
  std::vector<UICharInfo> chars_;
  std::vector<UILineInfo> lines_;
  int visibleChars_ = 0, fontSizeUsed_ = 0;
  Rect extents_;
  bool valid_ = false;
  std::string lastText_;
  TextGenerationSettings last_;
  uint32_t atlasGeneration_ = 0;
};

}  // namespace engine

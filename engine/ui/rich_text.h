#pragma once
// Rich-text markup of UI text: <color=red> / <color=#rrggbb[aa]>, <size=N>, <b>, <i> with their
// closing tags, and <quad size=N width=R [x= y= w= h=] [name=..]/>, a placeholder of size x
// size*width that the text reserves (drawn from the atlas rectangle x, y, w, h when given, else
// empty). A tag that is not well formed, or a closing tag with nothing open, is plain text. Tags
// keep their characters: every character of the input stays one character of the result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"

namespace engine {

// The Unicode characters of UTF-8 text; a byte that starts no valid sequence counts as one
// character (U+FFFD), so that counts stay stable for any input.
std::u32string DecodeUtf8(std::string_view text);
// The number of characters DecodeUtf8 gives: the unit in which generated vertices are counted.
size_t CharacterCount(std::string_view text);

struct RichQuad {
  float size = 0;   // height, in font units
  float width = 1;  // width as a ratio of size
  bool hasUV = false;
  Rect uv{0, 0, 1, 1};
  std::string name;
};

struct RichCharStyle {
  bool hidden = false;  // part of a tag
  bool bold = false, italic = false;
  std::optional<Color> color;
  int size = 0;    // 0: the text's own size
  int quad = -1;   // the tag starting here is this quad (index into RichTextRuns::quads)
};

struct RichTextRuns {
  std::vector<RichCharStyle> chars;  // one per input character
  std::vector<RichQuad> quads;
};

// Styles of each character of `text`. With `richText` false every character is plain.
RichTextRuns ParseRichText(const std::u32string& text, bool richText);
// A colour as a tag names it: a name from the usual list or #rrggbb / #rrggbbaa.
std::optional<Color> ParseRichTextColor(std::string_view value);

}  // namespace engine

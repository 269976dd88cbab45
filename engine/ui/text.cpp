/*
 * Turns a string and its settings into a mesh of one quad per character. Setters store a value and
 * mark the graphic dirty; the mesh is then filled from one text generator, while preferred sizes
 * come from a second one behind small memos, so measuring does not disturb the drawn vertices.
 * Enabled texts share a list and the last atlas generation checked, by which GraphicUpdateComplete
 * finds those whose texture coordinates have gone stale.
 */
#include "engine/ui/text.h"

#include <algorithm>

#include "engine/core/field_types.h"
#include "engine/core/log.h"
#include "engine/render/canvas_renderer.h"
#include "engine/ui/glyph_atlas.h"

namespace engine {

// Properties are bound to the setters, so a write by name gets the same checks and dirty marks as
// a direct call.
ORVAN_DEFINE_TYPE(Text, Graphic, "Engine.UI.Text", [](auto& t) {
  t.Property("text", &Text::text, &Text::SetText);
  t.Property("font", &Text::font, &Text::SetFont);
  t.Property("fontSize", &Text::fontSize, &Text::SetFontSize);
  t.Property("fontStyle", &Text::fontStyle, &Text::SetFontStyle);
  t.Property("lineSpacing", &Text::lineSpacing, &Text::SetLineSpacing);
  t.Property("alignment", &Text::alignment, &Text::SetAlignment);
  t.Property("horizontalOverflow", &Text::horizontalOverflow, &Text::SetHorizontalOverflow);
  t.Property("verticalOverflow", &Text::verticalOverflow, &Text::SetVerticalOverflow);
  t.Property("supportRichText", &Text::supportRichText, &Text::SetSupportRichText);
  t.Property("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::SetResizeTextForBestFit);
  t.Property("resizeTextMinSize", &Text::resizeTextMinSize, &Text::SetResizeTextMinSize);
  t.Property("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::SetResizeTextMaxSize);
})

namespace {

// Enabled texts: when the glyph atlas grows or is rebuilt, those laid out before have stale
// texture coordinates and are laid out again.
std::vector<Text*>& LiveTexts() {
  static std::vector<Text*> texts;
  return texts;
}
// The atlas generation GraphicUpdateComplete last dealt with, shared by all texts so that one pass
// over the list serves them all.
uint32_t gCheckedGeneration = 0;

}  // namespace

// The list holds raw pointers, so a text must leave it even if it is destroyed without OnDisable;
// erasing one already gone does nothing.
Text::~Text() { std::erase(LiveTexts(), this); }

void Text::OnEnable() {
  Graphic::OnEnable();
  LiveTexts().push_back(this);
}

void Text::OnDisable() {
  std::erase(LiveTexts(), this);
  Graphic::OnDisable();
}

void Text::Changed(bool layout) {
  SetVerticesDirty();
  if (layout) SetLayoutDirty();
}

void Text::SetText(const std::string& value) {
  if (value == text_) return;
  text_ = value;
  Changed();
}

void Text::SetFont(std::shared_ptr<Font> f) {
  if (f == font_) return;
  font_ = std::move(f);
  // Marks more than Changed does, which covers only the vertices and the layout.
  SetAllDirty();
}

void Text::SetFontSize(int size) {
  if (size == fontSize_) return;
  // Zero is accepted, and the generator raises it to one pixel.
  if (size < 0) {
    Log::Warning("Text.fontSize cannot be negative (" + std::to_string(size) + "); kept " + std::to_string(fontSize_));
    return;
  }
  fontSize_ = size;
  Changed();
}

void Text::SetLineSpacing(float spacing) {
  if (spacing == lineSpacing_) return;
  lineSpacing_ = spacing;
  Changed();
}

void Text::SetAlignment(TextAnchor a) {
  if (a == alignment_) return;
  // The generator splits this number into a column (% 3) and a row (/ 3), so 9 would name a fourth
  // row that does not exist.
  if (int(a) < 0 || int(a) > 8) {
    Log::Warning("Text.alignment " + std::to_string(int(a)) + " is not a text anchor (0 to 8)");
    return;
  }
  alignment_ = a;
  Changed();
}

void Text::SetHorizontalOverflow(HorizontalWrapMode m) {
  if (m == horizontalOverflow_) return;
  horizontalOverflow_ = m == HorizontalWrapMode::Overflow ? m : HorizontalWrapMode::Wrap;
  Changed();
}

void Text::SetVerticalOverflow(VerticalWrapMode m) {
  if (m == verticalOverflow_) return;
  verticalOverflow_ = m == VerticalWrapMode::Overflow ? m : VerticalWrapMode::Truncate;
  Changed();
}

void Text::SetSupportRichText(bool on) {
  if (on == richText_) return;
  richText_ = on;
  Changed();
}

void Text::SetFontStyle(FontStyle s) {
  if (s == fontStyle_) return;
  // Kept within 0 to 3 because the generator combines it bit by bit with the bold and italic of
  // rich text; 7 is stored as 3.
  fontStyle_ = FontStyle(std::clamp(int(s), 0, 3));
  Changed();
}

void Text::SetResizeTextForBestFit(bool on) {
  if (on == bestFit_) return;
  bestFit_ = on;
  Changed();
}

void Text::SetResizeTextMinSize(int size) {
  if (size == minSize_) return;
  // Negatives become 0. The two sizes are not compared here: the generator lifts the minimum to 1
  // and the maximum to at least the minimum.
  minSize_ = std::max(0, size);
  Changed();
}

void Text::SetResizeTextMaxSize(int size) {
  if (size == maxSize_) return;
  maxSize_ = std::max(0, size);
  Changed();
}

std::shared_ptr<Font> Text::drawnFont() const { return font_ ? font_ : Font::GetDefault(); }

float Text::pixelsPerUnit() const {
  Canvas* c = canvas();
  return c ? c->scaleFactor() : 1.0f;
}

// These settings are also the key of the generator's cache and of the preferred-size memos, so a
// new property that affects layout must be copied here or old results will be reused. Extents and
// font size go in as units; the generator multiplies them by scaleFactor, so size 14 at scale 2 is
// laid out at 28 pixels.
TextGenerationSettings Text::GetGenerationSettings(Vector2 extents) const {
  TextGenerationSettings s;
  s.font = drawnFont();
  s.color = color();
  s.fontSize = fontSize_;
  s.lineSpacing = lineSpacing_;
  s.richText = richText_;
  s.scaleFactor = pixelsPerUnit();
  s.fontStyle = fontStyle_;
  s.textAnchor = alignment_;
  s.resizeTextForBestFit = bestFit_;
  s.resizeTextMinSize = minSize_;
  s.resizeTextMaxSize = maxSize_;
  s.horizontalOverflow = horizontalOverflow_;
  s.verticalOverflow = verticalOverflow_;
  s.generationExtents = extents;
  if (RectNode* r = rectNode()) s.pivot = r->pivot();
  return s;
}

namespace {
template <typename Measure>
float Remembered(auto& memo, const std::string& text, const TextGenerationSettings& s, Measure measure) {
  // Read before measuring. If measuring itself changes the atlas, the memo keeps the older number
  // and the next call measures once more.
  const uint32_t gen = GlyphAtlas::Shared().generation();
  if (!memo.valid || memo.atlasGeneration != gen || !(memo.settings == s) || memo.text != text) {
    memo.value = measure();
    memo.text = text;
    memo.settings = s;
    memo.atlasGeneration = gen;
    memo.valid = true;
  }
  return memo.value;
}
}  // namespace

float Text::preferredWidth() const {
  // The width is measured unwrapped, so zero extents keep the memo valid when only the rectangle's
  // size changes.
  const TextGenerationSettings s = GetGenerationSettings({0, 0});
  return Remembered(preferredWidth_, text_, s, [&] { return forLayout_.GetPreferredWidth(text_, s); }) /
         pixelsPerUnit();
}

float Text::preferredHeight() const {
  Rect r = GetPixelAdjustedRect();
  // Wrapping makes the height depend on the width, so the width is part of the key; the
  // rectangle's height is left out because it has no effect.
  const TextGenerationSettings s = GetGenerationSettings({r.width, 0});
  return Remembered(preferredHeight_, text_, s, [&] { return forLayout_.GetPreferredHeight(text_, s); }) /
         pixelsPerUnit();
}

std::shared_ptr<Texture> Text::mainTexture() const { return GlyphAtlas::Shared().texture(); }

void Text::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (!drawnFont()) return;
  Rect r = GetPixelAdjustedRect();
  // The helper is already cleared, so a font the generator cannot use leaves an empty mesh.
  if (!cached_.Populate(text_, GetGenerationSettings({r.width, r.height}))) return;
  // The generator works in pixels; the mesh is in the rectangle's units.
  const float unitsPerPixel = 1.0f / pixelsPerUnit();
  const auto& verts = cached_.verts();
  for (size_t i = 0; i + 3 < verts.size(); i += 4) {
    int base = vh.currentVertCount();
    for (size_t k = 0; k < 4; ++k) {
      UIVertex v = verts[i + k];
      v.position = v.position * unitsPerPixel;
      vh.AddVert(v);
    }
    vh.AddTriangle(base, base + 1, base + 2);
    vh.AddTriangle(base + 2, base + 3, base);
  }
}

void Text::GraphicUpdateComplete() {
  // A text laid out in this rebuild may have grown the atlas under texts laid out before it.
  const uint32_t gen = GlyphAtlas::Shared().generation();
  if (gen == gCheckedGeneration) return;
  // Stored before the loop, so if a layout below changes the atlas again, the numbers differ and a
  // later call goes over the list again.
  gCheckedGeneration = gen;
  // Works on a copy, so a text that joins or leaves the list during the loop does not upset the
  // iteration.
  for (Text* t : std::vector<Text*>(LiveTexts())) {
    if (t->cached_.atlasGeneration() == gen || !t->cached_.vertexCount()) continue;
    // Geometry is redone at once where it can be drawn; a text without a canvas or renderer is
    // only marked for a later rebuild.
    if (t->canvas() && t->canvasRenderer()) t->UpdateGeometry();
    else t->SetVerticesDirty();
  }
}

}  // namespace engine

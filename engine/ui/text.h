#pragma once
// A UI text: a graphic that draws its string with a font through the text generator. It keeps
// its generated vertices until its text, font, size, settings or rectangle change (the
// generator's cache), and lays itself out again when the glyph atlas grows or is rebuilt,
// since that moves every glyph's texture coordinates. Character k of the text owns the mesh's
// vertices 4k .. 4k+3 (top-left, top-right, bottom-right, bottom-left; triangles 0-1-2, 2-3-0),
// which mesh effects and text components that walk glyphs count on.
#include <memory>
#include <string>

#include "engine/ui/font.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout/layout_element.h"
#include "engine/ui/text_generator.h"

namespace engine {

class Text : public Graphic, public ILayoutElement {
  ORVAN_TYPE(Text)
 public:
  ~Text() override;

  const std::string& text() const { return text_; }
  void SetText(const std::string& value);
  // Null draws with the default font (Font::SetDefault).
  std::shared_ptr<Font> font() const { return font_; }
  void SetFont(std::shared_ptr<Font> f);
  int fontSize() const { return fontSize_; }
  void SetFontSize(int size);
  float lineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float spacing);
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a);  // a value outside the nine anchors is refused (logged)
  HorizontalWrapMode horizontalOverflow() const { return horizontalOverflow_; }
  void SetHorizontalOverflow(HorizontalWrapMode m);
  VerticalWrapMode verticalOverflow() const { return verticalOverflow_; }
  void SetVerticalOverflow(VerticalWrapMode m);
  bool supportRichText() const { return richText_; }
  void SetSupportRichText(bool on);
  FontStyle fontStyle() const { return fontStyle_; }
  void SetFontStyle(FontStyle s);
  bool resizeTextForBestFit() const { return bestFit_; }
  void SetResizeTextForBestFit(bool on);
  int resizeTextMinSize() const { return minSize_; }
  void SetResizeTextMinSize(int size);
  int resizeTextMaxSize() const { return maxSize_; }
  void SetResizeTextMaxSize(int size);

  // The font drawn with: its own, else the default one.
  std::shared_ptr<Font> drawnFont() const;
  // Pixels per unit of the rectangle: the canvas's scale factor (1 outside a canvas).
  float pixelsPerUnit() const;
  TextGenerationSettings GetGenerationSettings(Vector2 extents) const;
  // What the last mesh was made from; GetPreferred* use a generator of their own.
  TextGenerator& cachedTextGenerator() { return cached_; }
  TextGenerator& cachedTextGeneratorForLayout() { return forLayout_; }

  // ILayoutElement: the size the text asks for, in the rectangle's units: its widest line; its
  // height wrapped at the rectangle's width. It states no minimum and no flexible share.
  float preferredWidth() const override;
  float preferredHeight() const override;
  float minWidth() const override { return 0; }
  float minHeight() const override { return 0; }
  float flexibleWidth() const override { return -1; }
  float flexibleHeight() const override { return -1; }
  int layoutPriority() const override { return 0; }

  std::shared_ptr<Texture> mainTexture() const override;
  void GraphicUpdateComplete() override;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnPopulateMesh(VertexHelper& vh) override;

 private:
  void Changed(bool layout = true);
  std::string text_;
  std::shared_ptr<Font> font_;
  int fontSize_ = 14;
  float lineSpacing_ = 1;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow_ = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow_ = VerticalWrapMode::Truncate;
  bool richText_ = true;
  FontStyle fontStyle_ = FontStyle::Normal;
  bool bestFit_ = false;
  int minSize_ = 10, maxSize_ = 40;
  TextGenerator cached_;
  mutable TextGenerator forLayout_;
  // Layout asks for the preferred sizes many times per pass; each is kept until the text, its
  // settings or the glyph atlas change.
  struct PreferredMemo {
    bool valid = false;
    std::string text;
    TextGenerationSettings settings;
    uint32_t atlasGeneration = 0;
    float value = 0;
  };
  mutable PreferredMemo preferredWidth_, preferredHeight_;
};

}  // namespace engine

#pragma once
// Glyph pre-cache: at wake, the characters of the packaged "fonttext.txt" are put into the default
// font's glyph atlas at the sizes the UI uses most, one character per size per frame, so that the
// first screens do not rasterize them all in one frame. The boot adds it to the entry object once
// the default font is loaded; a scene or template may carry it too.
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/font.h"

namespace OrvanClient {

class FontCache : public engine::Behaviour {
  ORVAN_TYPE(FontCache)
 public:
  static constexpr const char* kTextFile = "fonttext.txt";
  static constexpr int kSizes[] = {18, 20, 22, 24};

  // Puts `text`'s characters into `font`'s atlas at `size` and `style`, one UTF-16 unit per
  // step and one frame's wait after each (a surrogate pair's character goes in at its first
  // unit).
  static engine::Routine PrecacheFontGlyphs(std::shared_ptr<engine::Font> font, int size, engine::FontStyle style,
                                            std::shared_ptr<const std::u16string> text);

 protected:
  void Awake() override;
};

}  // namespace OrvanClient

/*
 * Reads a text file at wake, decodes it to UTF-16 and asks the default font for its characters a
 * little each frame. Awake does the loading and the checks once, then starts one routine per size.
 * The routines share the font and one read-only text and need nothing more from Awake. When the
 * text or the font is missing, a warning is logged and no routine starts.
 */
#include "host/ui/font_cache.h"

#include "engine/core/encoding.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "host/platform/file_utils.h"
#include "host/platform/game_config.h"

namespace OrvanClient {

ORVAN_DEFINE_TYPE(FontCache, engine::Behaviour, "FontCache", [](auto&) {})

namespace {

// UTF-8 to UTF-16 units, as the platform's decoder reads it: a byte that starts no well-formed
// sequence reads as U+FFFD.
std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = engine::Utf8SequenceLength(utf8, i);
    if (n == 0) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    const auto b = [&](size_t k) { return static_cast<uint8_t>(utf8[i + k]); };
    // The lead byte gives its low bits and each later byte six more: E4 B8 AD is 0x4 << 12 | 0x38
    // << 6 | 0x2D, which is 0x4E2D.
    char32_t c = n == 1 ? b(0)
                 : n == 2 ? (b(0) & 0x1Fu) << 6 | (b(1) & 0x3Fu)
                 : n == 3 ? (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu)
                          : (b(0) & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu);
    if (c >= 0x10000) {
      // Beyond 16 bits a character becomes a surrogate pair: 0x1F600 leaves 0xF600, giving 0xD83D
      // and 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += n;
  }
  return out;
}

}  // namespace

// The pointers are taken by value so that the suspended routine keeps the font and the text alive
// after Awake has returned.
engine::Routine FontCache::PrecacheFontGlyphs(std::shared_ptr<engine::Font> font, int size, engine::FontStyle style,
                                              std::shared_ptr<const std::u16string> text) {
  for (size_t i = 0; i < text->size(); ++i) {
    const char16_t u = (*text)[i];
    const bool high = u >= 0xD800 && u < 0xDC00, low = u >= 0xDC00 && u < 0xE000;
    if (high && i + 1 < text->size() && (*text)[i + 1] >= 0xDC00 && (*text)[i + 1] < 0xE000)
      font->GetGlyph(0x10000 + ((char32_t(u) - 0xD800) << 10) + ((*text)[i + 1] - 0xDC00), size, style);
    else if (!high && !low)
      font->GetGlyph(u, size, style);
    // The wait also follows units that ask for no glyph, such as a low surrogate, so unit k is
    // reached k frames after the start.
    co_await engine::NextFrame{};
  }
}

void FontCache::Awake() {
  const std::string path = FileUtils::CombinePath(engine::Paths::DataDir(), kTextFile);
  const FileUtils::Bytes bytes = FileUtils::GetFileData(path);
  if (bytes.empty()) {
    engine::Log::Warning("FontCache: " + path + " is missing, empty or unreadable; no glyphs are cached ahead");
    return;
  }
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!engine::IsValidUtf8(raw))
    engine::Log::Warning("FontCache: " + path + " is not all UTF-8; its broken bytes are read as U+FFFD");
  auto text = std::make_shared<const std::u16string>(ToUtf16(raw));
  engine::Log::Info("Font Cache " + std::to_string(text->size()) + " " + engine::ToValidUtf8(raw));
  const std::shared_ptr<engine::Font> font = GameConfig::DefaultFont;
  if (!font) {
    engine::Log::Warning("FontCache: no default font (GameConfig.DefaultFont) to cache the glyphs of");
    return;
  }
  // The four routines advance side by side, so one frame asks for up to four glyphs, one per size.
  for (int size : kSizes) StartRoutine(PrecacheFontGlyphs(font, size, engine::FontStyle::Normal, text));
}

}  // namespace OrvanClient

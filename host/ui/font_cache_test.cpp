// The glyph pre-cache: the packaged glyph list goes into the default font's atlas at the four sizes,
// one UTF-16 unit per size per frame, and a missing list or font leaves the boot alone.
#include "host/ui/font_cache.h"

#include <gtest/gtest.h>

#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/testing/core_test_support.h"
#include "engine/net/testing/scoped_data_dir.h"
#include "engine/ui/glyph_atlas.h"
#include "engine/ui/testing/system_fonts.h"
#include "host/platform/game_config.h"

namespace OrvanClient {
namespace {

class FontCacheTest : public engine::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    GameConfig::Reset();
    // A font of its own, so that no other test has put its glyphs into the shared atlas.
    font_ = engine::Font::FromFile(engine::testing::kCjkFontPath, &error_);
    ASSERT_TRUE(font_) << error_;
    GameConfig::DefaultFont = font_;
  }
  void TearDown() override {
    GameConfig::Reset();
    EngineTest::TearDown();
  }
  // Between two frames, as the boot adds it (frame 0 has run by then).
  void Wake() {
    Frames(1);
    engine::SceneObject::Create("entry")->AddComponent<FontCache>();
  }
  bool Cached(char32_t c, int size) {
    return engine::GlyphAtlas::Shared().Find(engine::GlyphAtlas::Key(font_->uid(), font_->GlyphIndex(c), size, 0));
  }
  // The characters of `text` cached at every one of the four sizes, and at no size between them.
  std::string CachedOf(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
      bool all = true, between = false;
      for (int size : FontCache::kSizes) all = all && Cached(c, size);
      for (int size : {17, 19, 21, 23, 25}) between = between || Cached(c, size);
      out += all && !between ? "+" : (between ? "?" : "-");
    }
    return out;
  }

  engine::testing::ScopedDataDir data_{"orvan_font_cache"};
  engine::ScopedLogCapture log_;
  std::shared_ptr<engine::Font> font_;
  std::string error_;
};

TEST_F(FontCacheTest, OneUtf16UnitPerSizePerFrameAndTheLogLineFirst) {
  // A character outside the first plane takes two units: the two frames pass for it.
  data_.Write("fonttext.txt", "a中\xF0\x9F\x98\x80" "b");
  Wake();
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "Font Cache 5 a中\xF0\x9F\x98\x80" "b"));
  const std::u32string text = U"a中b";
  EXPECT_EQ(CachedOf(text), "+--");  // the first unit goes in as the routines start
  Frames(1);
  EXPECT_EQ(CachedOf(text), "++-");
  Frames(2);  // the two units of the pair
  EXPECT_EQ(CachedOf(text), "++-");
  Frames(1);
  EXPECT_EQ(CachedOf(text), "+++");
}

TEST_F(FontCacheTest, TheDemosGlyphListIsCachedAfterAFrameForEachOfItsUnits) {
  const auto list = engine::ReadWholeFile(std::string(ORVAN_SOURCE_DIR) + "/data/demo-content/data/fonttext.txt");
  ASSERT_TRUE(list && !list->empty());
  data_.Write("fonttext.txt", *list);
  Wake();
  ASSERT_EQ(log_->Count("Font Cache "), 1u);
  const std::string line = log_->Entries().back().text;
  const size_t units = std::stoul(line.substr(std::string("Font Cache ").size()));
  EXPECT_GT(units, 200u);
  // Unit k goes in k frames after the wake.
  Frames(static_cast<int>(units) - 2);
  EXPECT_FALSE(Cached(U'？', 24));  // the last character, not yet asked for
  Frames(1);
  EXPECT_EQ(CachedOf(U"!~·…●★。【】一雪星辰之境，：？"), "++++++++++++++++++");
}

TEST_F(FontCacheTest, AMissingListOrFontIsLoggedAndCachesNothing) {
  struct Case {
    const char* name;
    const char* file;  // null: none
    bool font;
    const char* logged;
  } cases[] = {
      {"no list", nullptr, true, "fonttext.txt is missing, empty or unreadable; no glyphs are cached ahead"},
      {"empty list", "", true, "fonttext.txt is missing, empty or unreadable; no glyphs are cached ahead"},
      {"no default font", "ab", false, "no default font (GameConfig.DefaultFont) to cache the glyphs of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(data_.Path() / "fonttext.txt");
    if (c.file) data_.Write("fonttext.txt", c.file);
    GameConfig::DefaultFont = c.font ? font_ : nullptr;
    log_->Clear();
    Wake();
    Frames(3);
    EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, c.logged));
    EXPECT_EQ(CachedOf(U"ab"), "--");
  }
}

TEST_F(FontCacheTest, BrokenUtf8IsReadAsReplacementCharacters) {
  data_.Write("fonttext.txt", "a\xFF" "b");
  Wake();
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, "is not all UTF-8"));
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "Font Cache 3 a\xEF\xBF\xBD" "b"));
  Frames(2);
  EXPECT_EQ(CachedOf(U"ab"), "++");
}

}  // namespace
}  // namespace OrvanClient

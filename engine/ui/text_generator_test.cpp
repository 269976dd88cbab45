/*
 * Pins down layout, font and atlas behaviour by reading back vertices, lines and glyph entries.
 * The layout tests build settings with one helper, populate a generator, then pick out a
 * character's four corners by its index in the input, so the indices count tag characters and line
 * breaks too. Widths and heights to compare with are mostly measured with the same font, not
 * written as constants. The glyph atlas, default font and font registry are shared by the whole
 * process, so a test that shrinks the atlas or sets a default puts it back at its end.
 */
#include "engine/ui/text_generator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/ui/glyph_atlas.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/testing/system_fonts.h"

namespace engine {
namespace {

using engine::testing::CjkFont;
using engine::testing::LatinFont;

// With the pivot in the middle, a 200 x 100 rectangle spans x -100..100 and y -50..50. scaleFactor
// stays 1, so units and pixels are the same number unless a test changes it.
TextGenerationSettings Settings(float w = 200, float h = 100, TextAnchor a = TextAnchor::UpperLeft) {
  TextGenerationSettings s;
  s.font = CjkFont();
  s.fontSize = 20;
  s.generationExtents = {w, h};
  s.pivot = {0.5f, 0.5f};
  s.textAnchor = a;
  return s;
}

// Corners of character k: top-left, top-right, bottom-right, bottom-left.
struct Quad {
  // The order must match the vertex order, since QuadOf fills the struct by position.
  Vector3 tl, tr, br, bl;
};
// Character 2 reads vertices 8..11. The index is not checked, so k must be below characterCount().
Quad QuadOf(const TextGenerator& g, int k) {
  const auto& v = g.verts();
  return {v[size_t(k) * 4].position, v[size_t(k) * 4 + 1].position, v[size_t(k) * 4 + 2].position,
          v[size_t(k) * 4 + 3].position};
}
// Compares exactly, without a tolerance: a collapsed quad has to repeat one position four times.
bool Collapsed(const Quad& q) { return q.tl == q.tr && q.tr == q.br && q.br == q.bl; }
float Width(const Quad& q) { return q.tr.x - q.tl.x; }
// y points up, so top minus bottom is positive for a drawn quad.
float Height(const Quad& q) { return q.tl.y - q.bl.y; }

// The counts are of characters, not bytes or drawn glyphs: the eight CJK characters take 24 bytes,
// the colour case is 11 + 1 + 8 = 20 with its tags, and the invalid byte \xff counts as one. An
// unclosed tag keeps its characters, and empty text succeeds with no vertices.
TEST(TextGenerator, FourVerticesForEveryInputCharacterWithCornersInOrder) {
  struct Case {
    const char* text;
    size_t chars;
  };
  const Case cases[] = {
      {"ab c", 4},
      {"a\nb\n", 4},
      {"<color=red>x</color>", 20},
      {"正在读取游戏配置", 8},
      {"<quad size=20 width=2/>x", 24},
      {"<b>unclosed", 11},
      {"", 0},
      {"bad\xff utf8", 9},
  };
  TextGenerator g;
  for (const auto& c : cases) {
    ASSERT_TRUE(g.Populate(c.text, Settings())) << c.text;
    EXPECT_EQ(CharacterCount(c.text), c.chars) << c.text;
    EXPECT_EQ(g.vertexCount(), int(c.chars * 4)) << c.text;
    EXPECT_EQ(g.characterCount(), int(c.chars)) << c.text;
  }
  // A drawn glyph's corners: top-left, top-right, bottom-right, bottom-left; its texture follows.
  ASSERT_TRUE(g.Populate("A", Settings()));
  Quad q = QuadOf(g, 0);
  EXPECT_LT(q.tl.x, q.tr.x);
  EXPECT_EQ(q.tl.y, q.tr.y);
  EXPECT_EQ(q.tr.x, q.br.x);
  EXPECT_GT(q.tr.y, q.br.y);
  EXPECT_EQ(q.bl.x, q.tl.x);
  EXPECT_EQ(q.bl.y, q.br.y);
  const auto& v = g.verts();
  // u grows to the right and v grows upwards, so the top corners have the larger v.
  EXPECT_LT(v[0].uv0.x, v[1].uv0.x);
  EXPECT_GT(v[0].uv0.y, v[3].uv0.y);
}

// Indices in this text: a 0, space 1, b 2, line break 3, opening tag 4..20 (17 characters), c 21,
// closing tag 22..29.
TEST(TextGenerator, SpacesGetBlankQuadsAndBreaksAndTagsCollapse) {
  TextGenerator g;
  ASSERT_TRUE(g.Populate("a b\n<color=#00ff0080>c</color>", Settings()));
  Quad a = QuadOf(g, 0), space = QuadOf(g, 1), b = QuadOf(g, 2);
  EXPECT_GT(Width(space), 0);
  EXPECT_GT(Height(space), 0);
  EXPECT_LE(space.tl.x, b.tl.x);
  // A space draws nothing: every corner samples the atlas's empty corner.
  Vector2 blank = GlyphAtlas::Shared().BlankUV();
  // Vertices 4..7 are the four corners of character 1, the space.
  for (int k = 4; k < 8; ++k) EXPECT_EQ(g.verts()[size_t(k)].uv0, blank);
  EXPECT_TRUE(Collapsed(QuadOf(g, 3)));  // the line break
  for (int k = 4; k < 21; ++k) EXPECT_TRUE(Collapsed(QuadOf(g, k))) << k;  // the opening tag
  Quad c = QuadOf(g, 21);
  EXPECT_GT(Width(c), 0);
  EXPECT_LT(c.tl.y, a.bl.y);  // second line
  // The first vertex of character 21. The tag's last two hex digits are alpha: 0x80 is 128, so 128
  // / 255, about 0.5.
  Color green = g.verts()[21 * 4].color;
  EXPECT_EQ(green.g, 1.0f);
  EXPECT_EQ(green.r, 0.0f);
  EXPECT_NEAR(green.a, 128 / 255.0f, 1e-6);
  EXPECT_EQ(g.verts()[0].color, Color::white());
  for (int k = 22; k < 30; ++k) EXPECT_TRUE(Collapsed(QuadOf(g, k))) << k;  // the closing tag
}

// Anchors count row by row from the top left, so a % 3 is the column and a / 3 the row. Anchor 5
// gives column 2 and row 1: the text starts at x = 100 - w and its top is at h / 2.
TEST(TextGenerator, NineAnchorsPlaceTheBlockInTheRectangle) {
  TextGenerator g;
  TextGenerationSettings s = Settings(200, 100);
  const float w = g.GetPreferredWidth("Hi", s), h = g.GetPreferredHeight("Hi", s);
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  // rect from (-100, -50) to (100, 50): pivot in the middle
  const float left[3] = {-100, -w / 2, 100 - w};
  const float top[3] = {50, h / 2, -50 + h};
  for (int a = 0; a < 9; ++a) {
    s.textAnchor = TextAnchor(a);
    ASSERT_TRUE(g.Populate("Hi", s));
    ASSERT_EQ(g.lineCount(), 1);
    EXPECT_NEAR(g.characters()[0].cursorPos.x, left[a % 3], 1.0f) << "anchor " << a;
    EXPECT_NEAR(g.lines()[0].topY, top[a / 3], 1.0f) << "anchor " << a;
  }
  // The pivot moves the rectangle, not the text within it.
  s.textAnchor = TextAnchor::LowerRight;
  // With the pivot at the bottom-left corner the rectangle spans 0..200 and 0..100, so text in the
  // lower right starts at 200 - w and its top is h above zero.
  s.pivot = {0, 0};
  ASSERT_TRUE(g.Populate("Hi", s));
  EXPECT_NEAR(g.characters()[0].cursorPos.x, 200 - w, 1.0f);
  EXPECT_NEAR(g.lines()[0].topY, h, 1.0f);
}

// Each width is measured from the text that should fit, plus a pixel or two so that rounding
// cannot push its last character to the next line.
TEST(TextGenerator, WrapsAtSpacesBetweenCjkCharactersAndInsideOverlongWords) {
  TextGenerator g;
  TextGenerationSettings s = Settings();
  const float word = g.GetPreferredWidth("aaa bbb", s);
  s.generationExtents = {word + 2, 200};
  ASSERT_TRUE(g.Populate("aaa bbb ccc", s));
  ASSERT_EQ(g.lineCount(), 2);
  // The space at index 7 ends the first line and the second starts with the c at 8. That space may
  // hang past the right edge, which is why the loop below leaves it out.
  EXPECT_EQ(g.lines()[1].startCharIdx, 8);
  for (int k = 0; k < g.characterCount(); ++k)
    if (k != 7) {
      EXPECT_LE(QuadOf(g, k).tr.x, s.generationExtents.x / 2 + 0.5f) << k;
    }

  // CJK breaks between any two characters, but a full stop stays with the character before it.
  const float three = g.GetPreferredWidth("正在读", s);
  // Room for three characters a line splits the eight into 3, 3 and 2, so lines start at 0, 3 and
  // 6.
  s.generationExtents = {three + 2, 200};
  ASSERT_TRUE(g.Populate("正在读取游戏配置", s));
  ASSERT_EQ(g.lineCount(), 3);
  EXPECT_EQ(g.lines()[1].startCharIdx, 3);
  EXPECT_EQ(g.lines()[2].startCharIdx, 6);
  // Three characters fit, but the stop at index 3 may not begin a line. The character before it
  // moves down as well, so the second line starts at 2 instead of 3.
  ASSERT_TRUE(g.Populate("正在读。取", s));
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.lines()[1].startCharIdx, 2);

  // A word wider than the rectangle breaks where it must.
  s.generationExtents = {g.GetPreferredWidth("abcd", s) + 1, 200};
  ASSERT_TRUE(g.Populate("abcdefgh", s));
  ASSERT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.lines()[1].startCharIdx, 4);

  // Overflow keeps one line, past the edge.
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate("abcdefgh aaa", s));
  EXPECT_EQ(g.lineCount(), 1);
  // Index 11 is the last character: 8 letters, a space and 3 more.
  EXPECT_GT(QuadOf(g, 11).tr.x, s.generationExtents.x / 2);
}

// Lines start at characters 0, 4, 8 and 14. Two fit, so 4 + 4 = 8 characters count as visible
// while the vertex count still covers all 18.
TEST(TextGenerator, VerticalTruncationDropsWholeLinesThatDoNotFit) {
  TextGenerator g;
  TextGenerationSettings s = Settings();
  const float line = g.GetPreferredHeight("x", s);
  s.generationExtents = {200, line * 2 + 2};
  const std::string text = "one\ntwo\nthree\nfour";
  ASSERT_TRUE(g.Populate(text, s));
  EXPECT_EQ(g.lineCount(), 2);
  EXPECT_EQ(g.characterCountVisible(), 8);  // "one\n" and "two\n"
  EXPECT_EQ(g.vertexCount(), int(CharacterCount(text)) * 4);
  for (int k = 8; k < g.characterCount(); ++k) EXPECT_TRUE(Collapsed(QuadOf(g, k))) << k;
  EXPECT_FALSE(Collapsed(QuadOf(g, 4)));

  s.verticalOverflow = VerticalWrapMode::Overflow;
  ASSERT_TRUE(g.Populate(text, s));
  EXPECT_EQ(g.lineCount(), 4);
  EXPECT_EQ(g.characterCountVisible(), g.characterCount());
  // The block starts at the top of a rectangle about two lines high, so the fourth line lies
  // wholly below its bottom edge at -height / 2.
  EXPECT_LT(QuadOf(g, 14).bl.y, -s.generationExtents.y / 2);  // "four" hangs below
}

// In the first text the three letters sit at 0, 10 and 18, because the opening tag takes nine
// characters and the closing tag seven.
TEST(TextGenerator, RichTextSizeQuadAndMalformedTags) {
  TextGenerator g;
  TextGenerationSettings s = Settings(400, 200);
  ASSERT_TRUE(g.Populate("H<size=40>H</size>H", s));
  const float small = Height(QuadOf(g, 0)), big = Height(QuadOf(g, 10));
  EXPECT_NEAR(big / small, 2.0f, 0.15f);
  EXPECT_NEAR(Height(QuadOf(g, 18)), small, 0.5f);
  EXPECT_EQ(QuadOf(g, 0).bl.y, QuadOf(g, 10).bl.y);  // one baseline
  // The line grows to hold its largest size. A separate generator measures the plain height, so
  // g's own lines stay as Populate left them.
  EXPECT_GT(g.lines()[0].height, TextGenerator().GetPreferredHeight("H", s));

  // A quad: size x size*width on the baseline, on the tag's first character; the rest collapse.
  const std::string quadText = "H<quad size=30 width=1.5/>b";
  // The tag covers characters 1..25, which puts b at 26. Its quad is 30 high and 30 * 1.5 = 45
  // wide.
  ASSERT_TRUE(g.Populate(quadText, s));
  Quad q = QuadOf(g, 1);
  EXPECT_NEAR(Width(q), 45, 0.5f);
  EXPECT_NEAR(Height(q), 30, 0.5f);
  EXPECT_EQ(q.bl.y, QuadOf(g, 0).bl.y);
  for (int k = 2; k < 26; ++k) EXPECT_TRUE(Collapsed(QuadOf(g, k))) << k;
  Quad b = QuadOf(g, 26);
  EXPECT_GE(b.tl.x, q.tr.x);
  // Vertex 4 is the first corner of the quad. With no x, y, w or h in the tag it samples the blank
  // corner.
  EXPECT_EQ(g.verts()[4].uv0, GlyphAtlas::Shared().BlankUV());
  ASSERT_TRUE(g.Populate("<quad size=10 x=0.25 y=0.5 w=0.25 h=0.5/>", s));
  // x and y name the lower-left corner of the texture area: the top left is (0.25, 0.5 + 0.5) and
  // the bottom right (0.25 + 0.25, 0.5).
  EXPECT_EQ(g.verts()[0].uv0, Vector2(0.25f, 1.0f));
  EXPECT_EQ(g.verts()[2].uv0, Vector2(0.5f, 0.5f));

  // Not tags: an unknown colour, a closing tag with nothing open, an unknown tag; rich text off.
  for (const char* plain : {"<color=nothing>", "</b>", "<blink>"}) {
    ASSERT_TRUE(g.Populate(plain, s));
    // Had the text been taken as a tag, the characters between the brackets would be collapsed.
    for (int k = 1; k < g.characterCount() - 1; ++k) EXPECT_FALSE(Collapsed(QuadOf(g, k))) << plain << " " << k;
  }
  s.richText = false;
  ASSERT_TRUE(g.Populate("<b>x</b>", s));
  EXPECT_FALSE(Collapsed(QuadOf(g, 1)));
}

TEST(TextGenerator, PreferredSizeAndBestFit) {
  TextGenerator g;
  // Preferred width ignores wrapping, so the 60 pixel rectangle matters only to the preferred
  // heights.
  TextGenerationSettings s = Settings(60, 1000);
  const float a = g.GetPreferredWidth("a", s), b = g.GetPreferredWidth("b", s);
  EXPECT_NEAR(g.GetPreferredWidth("ab", s), a + b, 1.0f);
  // The widest line decides: "abab" is twice "ab", and the shorter first line adds nothing.
  EXPECT_NEAR(g.GetPreferredWidth("ab\nabab", s), 2 * (a + b), 2.0f);
  const float line = g.GetPreferredHeight("a", s);
  EXPECT_NEAR(g.GetPreferredHeight("a\nb\nc", s), 3 * line, 1.0f);
  // Wrapping at a narrower width makes the text taller.
  EXPECT_GT(g.GetPreferredHeight("aaa bbb ccc ddd", s), line * 2);
  s.generationExtents = {2000, 1000};
  EXPECT_NEAR(g.GetPreferredHeight("aaa bbb ccc ddd", s), line, 1.0f);
  s.scaleFactor = 2;
  // Preferred sizes are in pixels, so doubling scaleFactor doubles them.
  EXPECT_NEAR(g.GetPreferredWidth("ab", s), 2 * (a + b), 2.0f);

  s = Settings(120, 30);
  // Best fit searches between the min and max sizes and fontSize is no ceiling: the long text ends
  // below 20, while the short one grows past it.
  s.resizeTextForBestFit = true;
  s.resizeTextMinSize = 6;
  s.resizeTextMaxSize = 60;
  ASSERT_TRUE(g.Populate("a long text that must shrink to fit", s));
  EXPECT_LT(g.fontSizeUsedForBestFit(), 20);
  EXPECT_GE(g.fontSizeUsedForBestFit(), 6);
  EXPECT_LE(g.rectExtents().height, 30);
  ASSERT_TRUE(g.Populate("ok", s));
  EXPECT_GT(g.fontSizeUsedForBestFit(), 20);
}

TEST(TextGenerator, KernsLetterPairsFromTheFontsTablesKeepingOneQuadPerCharacter) {
  TextGenerator g;
  TextGenerationSettings s = Settings(400, 100);
  s.font = LatinFont();
  s.fontSize = 40;
  const float a = g.GetPreferredWidth("A", s), v = g.GetPreferredWidth("V", s);
  // The margin of one pixel keeps mere rounding from passing as kerning.
  EXPECT_LT(g.GetPreferredWidth("AV", s), a + v - 1);  // DejaVu moves V under A's arm
  const float h = g.GetPreferredWidth("H", s);
  EXPECT_NEAR(g.GetPreferredWidth("HH", s), 2 * h, 0.5f);  // a pair without kerning is untouched
  // "fi" would be one glyph with ligatures; each character keeps its quad.
  ASSERT_TRUE(g.Populate("fi", s));
  ASSERT_EQ(g.vertexCount(), 8);
  EXPECT_GT(Width(QuadOf(g, 0)), 0);
  EXPECT_GT(Width(QuadOf(g, 1)), 0);
}

TEST(TextGenerator, WithoutAUsableFontNothingIsMade) {
  TextGenerator g;
  TextGenerationSettings s = Settings();
  s.font = nullptr;
  EXPECT_FALSE(g.Populate("abc", s));
  EXPECT_EQ(g.vertexCount(), 0);
  auto broken = std::make_shared<Font>();
  // A font object that exists but whose bytes are no font must fail like a null one. FromBytes
  // returns null for such data and puts the given name in the error.
  broken->data = {1, 2, 3};
  s.font = broken;
  EXPECT_FALSE(g.Populate("abc", s));
  std::string error;
  EXPECT_FALSE(Font::FromBytes({'n', 'o'}, "junk", &error));
  EXPECT_NE(error.find("junk"), std::string::npos);
}

TEST(Font, CjkGlyphsAreRasterizedOnceAndFallbacksFillWhatAFontLacks) {
  auto cjk = CjkFont();
  ASSERT_TRUE(cjk->HasCharacter(U'正'));
  const GlyphAtlasEntry* g = cjk->GetGlyph(U'正', 24, FontStyle::Normal);
  ASSERT_TRUE(g);
  EXPECT_GT(g->width, 10);
  EXPECT_GT(g->height, 10);
  // Its pixels are in the atlas.
  auto& atlas = GlyphAtlas::Shared();
  int ink = 0;
  for (int y = g->y; y < g->y + g->height; ++y)
    for (int x = g->x; x < g->x + g->width; ++x) ink += atlas.texture()->pixels[(size_t(y) * atlas.width() + x) * 4 + 3] > 128;
  EXPECT_GT(ink, 20);
  size_t count = atlas.glyphCount();
  // The same character, size and style must return the very same entry and add nothing to the
  // atlas.
  EXPECT_EQ(cjk->GetGlyph(U'正', 24, FontStyle::Normal), g);
  EXPECT_EQ(atlas.glyphCount(), count);
  // Bold and italic are made from the outline: bolder strokes, a slanted (wider) box.
  const GlyphAtlasEntry* bold = cjk->GetGlyph(U'H', 24, FontStyle::Bold);
  const GlyphAtlasEntry* italic = cjk->GetGlyph(U'H', 24, FontStyle::Italic);
  const GlyphAtlasEntry* regular = cjk->GetGlyph(U'H', 24, FontStyle::Normal);
  EXPECT_GT(bold->width, regular->width);
  EXPECT_GE(bold->advance, regular->advance);
  EXPECT_GT(italic->width, regular->width);
  EXPECT_EQ(italic->advance, regular->advance);

  // DejaVu has no CJK: the glyph comes from its fallback, then from the default font.
  std::string error;
  auto latin = Font::FromFile(engine::testing::kLatinFontPath, &error);
  ASSERT_TRUE(latin) << error;
  ASSERT_FALSE(latin->HasCharacter(U'正'));
  const GlyphAtlasEntry* missing = latin->GetGlyph(U'正', 24, FontStyle::Normal);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->glyphIndex, 0u);  // its own missing-glyph box
  // The missing-glyph box was already handed out for this character, so the lookup must notice
  // fallbacks added later. fontUid tells which font the glyph came from.
  latin->fallbacks = {cjk};
  const GlyphAtlasEntry* viaFallback = latin->GetGlyph(U'正', 24, FontStyle::Normal);
  ASSERT_TRUE(viaFallback);
  EXPECT_EQ(viaFallback->fontUid, cjk->uid());
  EXPECT_EQ(latin->GetGlyph(U'A', 24, FontStyle::Normal)->fontUid, latin->uid());

  auto other = Font::FromFile(engine::testing::kLatinFontPath, &error);
  other->SetName("latin2");
  // This font was given no fallbacks, so the default is what supplies the glyph. It is set back to
  // null so that later lookups do not find it.
  Font::SetDefault(cjk);
  EXPECT_EQ(other->GetGlyph(U'游', 24, FontStyle::Normal)->fontUid, cjk->uid());
  Font::SetDefault(nullptr);

  // A fallback named in data is found among the loaded fonts.
  auto named = Font::FromFile(engine::testing::kLatinFontPath, &error);
  cjk->SetName("wqy-test");
  Font::Register(cjk);
  // The default is null again and no fallback object is set, so the glyph has to come through the
  // name.
  named->fallbackFontNames = {"wqy-test"};
  EXPECT_EQ(named->GetGlyph(U'戏', 24, FontStyle::Normal)->fontUid, cjk->uid());
}

TEST(GlyphAtlas, GrowsKeepingGlyphPlacesThenRebuildsWhenFull) {
  auto& atlas = GlyphAtlas::Shared();
  // A start of 64 and a limit of 128 make the atlas grow, and then overflow, after few glyphs.
  atlas.Reset(64, 128);
  auto font = CjkFont();
  const GlyphAtlasEntry* first = font->GetGlyph(U'A', 20, FontStyle::Normal);
  ASSERT_TRUE(first);
  // Kept as values, because the entry looked up later may be the same object as this one.
  const int fx = first->x, fy = first->y;
  const uint32_t gen = atlas.generation(), rebuilds = atlas.rebuilds();
  std::vector<uint8_t> before;
  for (int y = fy; y < fy + first->height; ++y)
    for (int x = fx; x < fx + first->width; ++x) before.push_back(atlas.texture()->pixels[(size_t(y) * 64 + x) * 4 + 3]);

  TextGenerator text;
  TextGenerationSettings s = Settings();
  ASSERT_TRUE(text.Populate("A", s));
  const Vector2 uvBefore = text.verts()[0].uv0;

  // Twelve different characters at size 20 need roughly 12 * 20 * 20 = 4800 pixels, more than 64 *
  // 64 = 4096 but well within 128 * 128.
  const std::u32string many = U"正在读取游戏配置加载资源";
  for (char32_t c : many) ASSERT_TRUE(font->GetGlyph(c, 20, FontStyle::Normal));
  ASSERT_GT(atlas.width() * atlas.height(), 64 * 64);
  ASSERT_EQ(atlas.rebuilds(), rebuilds);
  EXPECT_NE(atlas.generation(), gen);
  // The early glyph kept its pixels where they were; texture coordinates changed with the size.
  const GlyphAtlasEntry* again = font->GetGlyph(U'A', 20, FontStyle::Normal);
  EXPECT_EQ(again->x, fx);
  EXPECT_EQ(again->y, fy);
  std::vector<uint8_t> after;
  // Rows are now atlas.width() pixels long instead of 64, so the index must use the current width
  // to reach the same pixels.
  for (int y = fy; y < fy + first->height; ++y)
    for (int x = fx; x < fx + first->width; ++x)
      after.push_back(atlas.texture()->pixels[(size_t(y) * atlas.width() + x) * 4 + 3]);
  EXPECT_EQ(before, after);
  ASSERT_TRUE(text.Populate("A", s));  // same text and settings, but a new atlas generation
  EXPECT_NE(text.verts()[0].uv0, uvBefore);

  // Past the largest size the atlas is rebuilt, and a text laid out then still gets its glyphs.
  for (int size = 30; size < 60 && atlas.rebuilds() == rebuilds; size += 2)
    for (char32_t c : many) ASSERT_TRUE(font->GetGlyph(c, size, FontStyle::Normal));
  // Every size makes twelve new entries. Sizes 30 and 32 alone need roughly 10800 + 12288 = 23088
  // pixels, more than the 16384 of the largest atlas.
  EXPECT_GT(atlas.rebuilds(), rebuilds);
  EXPECT_LE(atlas.width(), 128);
  s.fontSize = 28;
  ASSERT_TRUE(text.Populate("正在读取游戏配置", s));
  for (int k = 0; k < 8; ++k) {
    const auto& v = text.verts();
    // Opposite corners with different coordinates show that a character has a real glyph area, not
    // the blank corner.
    EXPECT_NE(v[size_t(k) * 4].uv0, v[size_t(k) * 4 + 2].uv0) << k;
    EXPECT_LE(v[size_t(k) * 4 + 1].uv0.x, 1.0f);
  }
  atlas.Reset();
}

}  // namespace
}  // namespace engine

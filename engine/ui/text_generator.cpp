/*
 * Lays text out in pixels and produces four vertices per code point, plus line and character
 * records. Populate decodes the string, parses its rich text, may search for the best font size,
 * then lays out lines, keeps those that fit and places them around the pivot. LayOut fetches
 * glyphs from the shared atlas, which can be rebuilt on the way, so it is run through
 * LayOutWithRetry. The preferred sizes use the same layout steps but leave the generator's stored
 * results alone.
 */
#include "engine/ui/text_generator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/ui/glyph_atlas.h"
#include "engine/ui/rich_text.h"

namespace engine {
namespace {

// LayOut lets a line break on either side of these characters without a space, and leaves them out
// of kerning.
bool IsCJK(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Punctuation that must not begin a line (it stays with the character before it).
bool NoBreakBefore(char32_t c) {
  static constexpr std::u32string_view kSet = U"，。、！？：；）」』】》〉．,.!?:;)]}ー…";
  return kSet.find(c) != std::u32string_view::npos;
}

bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000 || c == 0xA0; }

// Glyph and Quad count as ink: they can force a wrap and they set a line's width. Space moves the
// pen only, Break ends a line, and Collapsed, for hidden or glyphless characters, takes no room
// but keeps its index.
enum class Kind : uint8_t { Glyph, Space, Quad, Collapsed, Break };

// One per code point, at the same index as in the text; x is the pen's distance from the line's
// start.
struct Char {
  Kind kind = Kind::Collapsed;
  int px = 0;  // pixel size
  float x = 0, advance = 0;
  int line = 0;
  GlyphAtlasEntry glyph;  // copied: a later rebuild of the atlas must not leave it dangling
  bool hasGlyph = false;
};

// LayOut fills the range and sizes, Populate the top, baseline and x0. The step is the distance
// from this line's top to the next one's.
struct Line {
  int start = 0, end = 0;  // characters [start, end)
  float width = 0, ascent = 0, descent = 0, height = 0, step = 0;
  float top = 0, baseline = 0, x0 = 0;
};

struct Layout {
  std::vector<Char> chars;
  std::vector<Line> lines;
  float maxWidth = 0, blockHeight = 0;
  int keptLines = 0;
};

struct MetricsCache {
  Font* font;
  std::vector<std::pair<int, Font::LineMetrics>> sizes;
  const Font::LineMetrics& Get(int px) {
    for (auto& [s, m] : sizes)
      if (s == px) return m;
    sizes.push_back({px, font->Metrics(px)});
    return sizes.back().second;
  }
};

// At least one pixel: size 14 at scale 1.5 gives 21, and size 0 gives 1.
int PixelSize(float size, float scale) { return std::max(1, int(std::lround(size * scale))); }

// Lays the characters out in lines (wrapping at `wrapWidth` pixels when it is finite). False
// when the atlas was rebuilt meanwhile: glyph places taken earlier are stale and it must be redone.
bool LayOut(const std::u32string& text, const RichTextRuns& runs, const TextGenerationSettings& s, int fontSize,
            float wrapWidth, Layout& out, bool strict) {
  auto& atlas = GlyphAtlas::Shared();
  const uint32_t rebuilds = atlas.rebuilds();
  Font* font = s.font.get();
  MetricsCache metrics{font, {}};
  const float scale = s.scaleFactor > 0 ? s.scaleFactor : 1;
  const size_t n = text.size();
  // Resets every character, since the best-fit search reuses one Layout for several sizes.
  out.chars.assign(n, Char{});
  out.lines.clear();

  // Pass 1: what each character is and how far it moves the pen.
  for (size_t i = 0; i < n; ++i) {
    const auto& st = runs.chars[i];
    Char& c = out.chars[i];
    c.px = PixelSize(float(st.size > 0 ? st.size : fontSize), scale);
    const char32_t ch = text[i];
    // Characters of a tag stay in the array without width, so indices keep matching the text; a
    // quad tag has one hidden character that carries its picture.
    if (st.hidden) {
      if (st.quad >= 0) {
        const RichQuad& q = runs.quads[size_t(st.quad)];
        c.kind = Kind::Quad;
        // A quad of size 20 and width 1.5 at scale 2 advances 60 pixels.
        c.advance = std::round(q.size * q.width * scale);
      }
      continue;
    }
    if (ch == U'\n') {
      c.kind = Kind::Break;
      continue;
    }
    if (ch == U'\r' || ch < 0x20) {
      continue;
    }
    // Tags can add bold or italic to the text's own style but cannot take it away.
    int style = int(s.fontStyle) | (st.bold ? int(FontStyle::Bold) : 0) | (st.italic ? int(FontStyle::Italic) : 0);
    const GlyphAtlasEntry* g = font->GetGlyph(ch == U'\t' ? U' ' : ch, c.px, FontStyle(style));
    // Checked after each fetch, since any of them may rebuild the atlas and invalidate the entries
    // copied so far.
    if (strict && atlas.rebuilds() != rebuilds) return false;
    if (!g) continue;
    c.glyph = *g;
    c.hasGlyph = true;
    c.advance = ch == U'\t' ? g->advance * 4 : g->advance;
    c.kind = IsSpace(ch) ? Kind::Space : Kind::Glyph;
  }
  // Kerning where it helps: runs of letters of the text's own font at one size and style, outside
  // the CJK ranges (whose fonts do not kern and whose text is most of the characters).
  std::vector<float> adjust;
  for (size_t i = 0; i < n;) {
    auto kernable = [&](size_t k) {
      const Char& c = out.chars[k];
      // A glyph from a fallback font has another uid, and this font's kerning does not apply to
      // it.
      return c.kind == Kind::Glyph && c.glyph.fontUid == font->uid() && text[k] < 0x2E80;
    };
    if (!kernable(i)) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && kernable(j) && out.chars[j].px == out.chars[i].px && runs.chars[j].bold == runs.chars[i].bold &&
           runs.chars[j].italic == runs.chars[i].italic)
      ++j;
    if (j - i >= 2) {
      adjust.assign(j - i, 0.0f);
      // Adjustments are rounded one by one to keep the pen on the same pixel steps: -1.4 on an
      // advance of 10 gives 9.
      if (font->KernRun(text.data() + i, j - i, out.chars[i].px, adjust.data()))
        for (size_t k = i; k < j; ++k) out.chars[k].advance += std::round(adjust[k - i]);
    }
    i = j;
  }

  // Pass 2: lines, breaking at line feeds and, when wrapping, after spaces or between CJK
  // characters; a word longer than the width breaks where it must. Spaces may hang past the edge.
  auto startLine = [&](int at) {
    Line l;
    l.start = at;
    out.lines.push_back(l);
  };
  // Even an empty text has one line, so its preferred height is that of a line.
  startLine(0);
  float x = 0;
  int lineStart = 0, breakAt = -1;
  bool lineHasInk = false;
  char32_t prevInk = 0;
  for (size_t i = 0; i < n; ++i) {
    Char& c = out.chars[i];
    c.line = int(out.lines.size()) - 1;
    if (c.kind == Kind::Break) {
      c.x = x;
      // The line feed belongs to the line it ends; one at the end of the text therefore leaves an
      // empty last line.
      out.lines.back().end = int(i) + 1;
      startLine(int(i) + 1);
      x = 0;
      lineStart = int(i) + 1;
      breakAt = -1;
      lineHasInk = false;
      prevInk = 0;
      continue;
    }
    bool ink = c.kind == Kind::Glyph || c.kind == Kind::Quad;
    if (ink) {
      if (lineHasInk && (IsCJK(text[i]) || IsCJK(prevInk)) && !NoBreakBefore(text[i])) breakAt = int(i);
      // Only ink can wrap, and only after other ink on the line, so a character wider than the box
      // still gets a line instead of breaking forever. The small margin absorbs float error.
      if (lineHasInk && x + c.advance > wrapWidth + 0.01f) {
        // With advances of 10 and a width of 45, the d of "ab cd" would end at 50. The space set
        // breakAt to 3, so c moves from x 30 to 0 on the new line and the pen drops from 40 to 10
        // for d.
        int at = breakAt > lineStart ? breakAt : int(i);
        float shift = out.chars[size_t(at)].x;
        // This character's own x is not set yet, so a break right before it shifts by the pen
        // instead.
        if (at == int(i)) shift = x;
        out.lines.back().end = at;
        startLine(at);
        for (int k = at; k < int(i); ++k) {
          out.chars[size_t(k)].x -= shift;
          out.chars[size_t(k)].line = int(out.lines.size()) - 1;
        }
        x -= shift;
        c.line = int(out.lines.size()) - 1;
        lineStart = at;
        breakAt = -1;
        lineHasInk = false;
        for (int k = at; k < int(i); ++k)
          if (out.chars[size_t(k)].kind == Kind::Glyph || out.chars[size_t(k)].kind == Kind::Quad) lineHasInk = true;
      }
      lineHasInk = true;
      prevInk = text[i];
    }
    c.x = x;
    x += c.advance;
    // Spaces before the first ink give no break point, as breaking there would leave a line with
    // nothing to show.
    if (c.kind == Kind::Space && lineHasInk) breakAt = int(i) + 1;
  }
  out.lines.back().end = int(n);

  // Pass 3: line sizes.
  const auto& base = metrics.Get(PixelSize(float(fontSize), scale));
  out.maxWidth = 0;
  for (auto& l : out.lines) {
    float asc = 0, desc = 0, lh = 0;
    bool any = false;
    for (int k = l.start; k < l.end; ++k) {
      const Char& c = out.chars[size_t(k)];
      const auto& m = metrics.Get(c.px);
      asc = std::max(asc, m.ascent);
      desc = std::max(desc, m.descent);
      lh = std::max(lh, m.lineHeight);
      any = true;
      if (c.kind == Kind::Quad) {
        const auto& q = runs.quads[size_t(runs.chars[size_t(k)].quad)];
        // A quad stands on the baseline, so it raises the ascent only: 40 pixels tall in a line of
        // ascent 15 and descent 5 makes the line at least 45 high.
        asc = std::max(asc, q.size * scale);
      }
      // Trailing spaces do not count, so they do not push centred or right-aligned lines aside.
      if (c.kind == Kind::Glyph || c.kind == Kind::Quad) l.width = std::max(l.width, c.x + c.advance);
    }
    if (!any) asc = base.ascent, desc = base.descent, lh = base.lineHeight;
    l.ascent = asc;
    l.descent = desc;
    l.height = std::max(lh, asc + desc);
    l.step = l.height * s.lineSpacing;
    out.maxWidth = std::max(out.maxWidth, l.width);
  }
  return true;
}

bool LayOutWithRetry(const std::u32string& text, const RichTextRuns& runs, const TextGenerationSettings& s,
                     int fontSize, float wrapWidth, Layout& out) {
  // A rebuild in the first try spoils only the places taken before it; the second try fetches them
  // all again.
  for (int attempt = 0; attempt < 2; ++attempt)
    if (LayOut(text, runs, s, fontSize, wrapWidth, out, true)) return true;
  // A text whose glyphs alone overfill the largest atlas: laid out all the same, some glyphs
  // showing whatever took their place.
  LayOut(text, runs, s, fontSize, wrapWidth, out, false);
  return false;
}

// Lines kept within `height` (all of them when nothing is cut) and the height of that block.
void KeepLines(Layout& l, float height, bool truncate) {
  float y = 0;
  l.keptLines = 0;
  l.blockHeight = 0;
  for (size_t k = 0; k < l.lines.size(); ++k) {
    float bottom = y + l.lines[k].height;
    if (truncate && bottom > height + 0.5f) break;
    l.blockHeight = bottom;
    y += l.lines[k].step;
    ++l.keptLines;
  }
}

// In pixels. A width of zero or less means no wrapping rather than one character per line.
float WrapWidth(const TextGenerationSettings& s) {
  float w = s.generationExtents.x * (s.scaleFactor > 0 ? s.scaleFactor : 1);
  return s.horizontalOverflow == HorizontalWrapMode::Wrap && w > 0 ? w : std::numeric_limits<float>::infinity();
}

}  // namespace

bool TextGenerator::Populate(const std::string& text, const TextGenerationSettings& s) {
  auto& atlas = GlyphAtlas::Shared();
  // The atlas generation is part of the check because the stored vertices hold texture coordinates
  // into it.
  if (valid_ && text == lastText_ && s == last_ && atlasGeneration_ == atlas.generation()) return true;
  verts_.clear();
  chars_.clear();
  lines_.clear();
  visibleChars_ = 0;
  extents_ = {};
  // Cleared before the font check, so a failed call leaves empty results that the next call cannot
  // take for cached ones.
  valid_ = false;
  if (!s.font || !s.font->valid()) return false;
  lastText_ = text;
  last_ = s;

  const std::u32string cps = DecodeUtf8(text);
  const RichTextRuns runs = ParseRichText(cps, s.richText);
  const float scale = s.scaleFactor > 0 ? s.scaleFactor : 1;
  const float W = s.generationExtents.x * scale, H = s.generationExtents.y * scale;
  const bool truncate = s.verticalOverflow == VerticalWrapMode::Truncate;
  Layout layout;

  int size = s.fontSize;
  if (s.resizeTextForBestFit) {
    // The largest size whose layout fits the rectangle, by bisection.
    int lo = std::max(1, s.resizeTextMinSize), hi = std::max(lo, s.resizeTextMaxSize), best = lo;
    // Between 10 and 40 it tries 25 first, then 33 if that fits or 17 if not. If nothing fits, the
    // minimum stays. Tags with a size of their own keep it throughout.
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      LayOutWithRetry(cps, runs, s, mid, WrapWidth(s), layout);
      // Nothing is cut here, because the test needs the height of the whole block.
      KeepLines(layout, H, false);
      bool fits = layout.blockHeight <= H + 0.5f &&
                  (s.horizontalOverflow == HorizontalWrapMode::Wrap || layout.maxWidth <= W + 0.5f);
      if (fits) best = mid, lo = mid + 1;
      else hi = mid - 1;
    }
    size = best;
  }
  fontSizeUsed_ = size;
  // The last size tried need not be the best one, so the layout is made again.
  LayOutWithRetry(cps, runs, s, size, WrapWidth(s), layout);
  KeepLines(layout, H, truncate);

  // Place the block and its lines in the rectangle, on whole pixels so glyphs stay sharp.
  const int anchor = int(s.textAnchor);
  const int hAlign = anchor % 3, vAlign = anchor / 3;
  // Positions are relative to the pivot with y upward: a 200 by 100 box with pivot 0.5, 0.5 has
  // its left at -100 and its top at 50.
  const float xMin = -s.pivot.x * W, yMax = (1 - s.pivot.y) * H;
  float top = yMax;
  // In that box a 40 high block starts at 50 - 30 = 20 when centred, and at 50 - 100 + 40 = -10
  // when at the bottom.
  if (vAlign == 1) top = yMax - (H - layout.blockHeight) / 2;
  else if (vAlign == 2) top = yMax - H + layout.blockHeight;
  top = std::round(top);
  float y = top;
  // Cut lines are placed too, since their characters still get a position in chars_.
  for (auto& l : layout.lines) {
    l.top = y;
    l.baseline = std::round(y - l.ascent);
    float x0 = xMin;
    if (hAlign == 1) x0 = xMin + (W - l.width) / 2;
    else if (hAlign == 2) x0 = xMin + W - l.width;
    l.x0 = std::round(x0);
    y -= l.step;
  }

  const size_t n = cps.size();
  verts_.resize(n * 4);
  chars_.resize(n);
  const Vector2 blank = atlas.BlankUV();
  float exMinX = std::numeric_limits<float>::max(), exMinY = exMinX, exMaxX = -exMinX, exMaxY = -exMinX;
  for (size_t i = 0; i < n; ++i) {
    const Char& c = layout.chars[i];
    const Line& l = layout.lines[size_t(c.line)];
    const bool kept = c.line < layout.keptLines;
    const auto& st = runs.chars[i];
    Color color = s.color;
    // A tag's colour replaces the text's, but the alphas multiply, so fading the text fades tagged
    // parts with it: 0.5 and 0.5 give 0.25.
    if (st.color) color = Color(st.color->r, st.color->g, st.color->b, st.color->a * s.color.a);
    const float penX = l.x0 + c.x;
    chars_[i] = {{penX, l.top}, c.advance};
    UIVertex* q = &verts_[i * 4];
    for (int k = 0; k < 4; ++k) {
      // Every quad starts as a single point at the pen. Cut lines and collapsed characters keep it
      // that way, so they draw nothing yet still fill their four vertices.
      q[k].color = color;
      q[k].uv0 = blank;
      q[k].position = {penX, l.baseline, 0};
    }
    if (!kept) continue;
    // Counts every character of the kept lines, spaces and hidden tags included.
    ++visibleChars_;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // left, bottom, right, top
    Vector4 uv{blank.x, blank.y, blank.x, blank.y};
    if (c.kind == Kind::Glyph && c.hasGlyph) {
      x0 = penX + float(c.glyph.bearingX);
      y1 = l.baseline + float(c.glyph.bearingY);
      x1 = x0 + float(c.glyph.width);
      y0 = y1 - float(c.glyph.height);
      uv = atlas.UVRect(c.glyph);
    } else if (c.kind == Kind::Space) {
      x0 = penX, x1 = penX + c.advance;
      y0 = l.baseline - l.descent, y1 = l.baseline + l.ascent;
    } else if (c.kind == Kind::Quad) {
      const RichQuad& rq = runs.quads[size_t(st.quad)];
      x0 = penX, x1 = penX + c.advance;
      y0 = l.baseline, y1 = l.baseline + std::round(rq.size * scale);
      if (rq.hasUV) uv = {rq.uv.x, rq.uv.y, rq.uv.x + rq.uv.width, rq.uv.y + rq.uv.height};
    } else {
      continue;
    }
    q[0].position = {x0, y1, 0};
    q[1].position = {x1, y1, 0};
    q[2].position = {x1, y0, 0};
    q[3].position = {x0, y0, 0};
    // uv holds left, bottom, right, top, matched here to corners running clockwise from the top
    // left.
    q[0].uv0 = {uv.x, uv.w};
    q[1].uv0 = {uv.z, uv.w};
    q[2].uv0 = {uv.z, uv.y};
    q[3].uv0 = {uv.x, uv.y};
    if (c.kind != Kind::Space) {
      exMinX = std::min(exMinX, x0), exMaxX = std::max(exMaxX, x1);
      exMinY = std::min(exMinY, y0), exMaxY = std::max(exMaxY, y1);
    }
  }
  // Without any ink the bounds remain inverted and the extents stay zero.
  if (exMaxX >= exMinX) extents_ = {exMinX, exMinY, exMaxX - exMinX, exMaxY - exMinY};
  for (int k = 0; k < layout.keptLines; ++k) {
    const Line& l = layout.lines[size_t(k)];
    lines_.push_back({l.start, int(std::lround(l.height)), l.top, l.step - l.height});
  }
  // Read after the layout, which may itself have changed the atlas; the coordinates above were
  // computed from this state.
  atlasGeneration_ = atlas.generation();
  valid_ = true;
  return true;
}

// In pixels, at fontSize even when best fit is on. The infinite width leaves only line feeds to
// break lines, so the result is the widest of them.
float TextGenerator::GetPreferredWidth(const std::string& text, const TextGenerationSettings& settings) {
  if (!settings.font || !settings.font->valid()) return 0;
  const std::u32string cps = DecodeUtf8(text);
  Layout l;
  LayOutWithRetry(cps, ParseRichText(cps, settings.richText), settings, settings.fontSize,
                  std::numeric_limits<float>::infinity(), l);
  return l.maxWidth;
}

float TextGenerator::GetPreferredHeight(const std::string& text, const TextGenerationSettings& settings) {
  if (!settings.font || !settings.font->valid()) return 0;
  const std::u32string cps = DecodeUtf8(text);
  Layout l;
  LayOutWithRetry(cps, ParseRichText(cps, settings.richText), settings, settings.fontSize, WrapWidth(settings), l);
  // With truncation off the zero height is ignored and all lines count.
  KeepLines(l, 0, false);
  return l.blockHeight;
}

}  // namespace engine

/*
 * Decodes UTF-8 into code points and turns markup in such text into one style per character plus a
 * list of quads. ParseRichText makes a single pass, keeping the open tags as counters and stacks,
 * and works out the current style again after each accepted tag. The helpers for colours, numbers
 * and attributes report failure instead of guessing, and that failure is what turns a malformed
 * tag back into plain text.
 */
#include "engine/ui/rich_text.h"

#include <charconv>
#include <cstdlib>
#include <map>

#include "engine/core/encoding.h"

namespace engine {

// Reads a lead byte, folds in its continuation bytes and then checks the result. On failure only
// one byte is consumed: E2 82 41 gives U+FFFD, U+FFFD and 'A', so a broken sequence never swallows
// the valid character after it.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 110 is two bytes, 1110 three, 11110 four. A
    // stray continuation byte matches none of them and gets 0, which fails below.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    bool ok = len > 0 && i + len <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects values written in more bytes than they need, values above 10FFFF and surrogates. C0
    // 80 would decode to 0 in two bytes, so it becomes two U+FFFD instead.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(len);
  }
  return out;
}

size_t CharacterCount(std::string_view text) { return DecodeUtf8(text).size(); }

std::optional<Color> ParseRichTextColor(std::string_view v) {
  // The quotes must match, and the length check keeps a lone quote from counting as its own pair.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  if (!v.empty() && v[0] == '#') {
    auto hex = HexDecode(v.substr(1));
    // Counted in decoded bytes: three for rgb, four with alpha. "#ff8000" gives 255, 128, 0, so
    // (1, 0.502, 0) with alpha 1.
    if (!hex || (hex->size() != 3 && hex->size() != 4)) return std::nullopt;
    auto ch = [&](size_t i) { return float(static_cast<unsigned char>((*hex)[i])) / 255.0f; };
    return Color(ch(0), ch(1), ch(2), hex->size() == 4 ? ch(3) : 1.0f);
  }
  // Names match exactly, so "Red" is not found. std::less<> lets the string_view be looked up
  // without building a string.
  static const std::map<std::string, uint32_t, std::less<>> kNames = {
      {"aqua", 0x00ffff},   {"black", 0x000000},     {"blue", 0x0000ff},    {"brown", 0xa52a2a},
      {"cyan", 0x00ffff},   {"darkblue", 0x0000a0},  {"fuchsia", 0xff00ff}, {"green", 0x008000},
      {"grey", 0x808080},   {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},    {"magenta", 0xff00ff},
      {"maroon", 0x800000}, {"navy", 0x000080},      {"olive", 0x808000},   {"orange", 0xffa500},
      {"purple", 0x800080}, {"red", 0xff0000},       {"silver", 0xc0c0c0},  {"teal", 0x008080},
      {"white", 0xffffff},  {"yellow", 0xffff00}};
  auto it = kNames.find(v);
  if (it == kNames.end()) return std::nullopt;
  uint32_t c = it->second;
  return Color(float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f, 1.0f);
}

namespace {

std::optional<float> Number(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  float f = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), f);
  // The whole value must be used up: "12px" stops at 'p' and is refused.
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return std::nullopt;
  return f;
}

// "key=value key=value" of a quad tag; values may be quoted.
bool Attributes(std::string_view s, std::map<std::string, std::string, std::less<>>& out) {
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    size_t eq = s.find('=', i);
    // No '=' left, or nothing before it: the whole list is refused, not just this entry.
    if (eq == std::string_view::npos || eq == i) return false;
    std::string key(s.substr(i, eq - i));
    size_t j = eq + 1;
    std::string value;
    if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
      // A quoted value may hold spaces; without its closing quote the list fails.
      size_t close = s.find(s[j], j + 1);
      if (close == std::string_view::npos) return false;
      value = std::string(s.substr(j + 1, close - j - 1));
      j = close + 1;
    } else {
      size_t end = s.find(' ', j);
      if (end == std::string_view::npos) end = s.size();
      value = std::string(s.substr(j, end - j));
      j = end;
    }
    // A key given twice keeps its last value.
    out[key] = value;
    i = j;
  }
  return true;
}

// One byte per character, with '?' for anything outside ASCII, so such a character can't match a
// tag's name but shows up as '?' in a quad's name.
std::string Ascii(const std::u32string& t, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s.push_back(t[i] < 0x80 ? char(t[i]) : '?');
  return s;
}

}  // namespace

RichTextRuns ParseRichText(const std::u32string& text, bool richText) {
  RichTextRuns r;
  r.chars.resize(text.size());
  if (!richText) return r;
  // Colours and sizes need stacks because a closing tag brings back the enclosing value: after
  // red, blue and one closing tag the text is red again. Bold and italic only need a depth.
  std::vector<Color> colors;
  std::vector<int> sizes;
  int bold = 0, italic = 0;
  RichCharStyle cur;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      size_t close = text.find(U'>', i + 1);
      size_t nextOpen = text.find(U'<', i + 1);
      // The '>' must come before the next '<'. In "a < b <b>" the first '<' therefore stays text
      // and the second opens the tag.
      if (close != std::u32string::npos && (nextOpen == std::u32string::npos || nextOpen > close)) {
        std::string tag = Ascii(text, i + 1, close);
        bool known = true;
        std::optional<RichQuad> quad;
        // A closing tag with nothing open fails its condition, falls through the chain to the last
        // else and stays visible.
        if (tag == "b") ++bold;
        else if (tag == "/b" && bold > 0) --bold;
        else if (tag == "i") ++italic;
        else if (tag == "/i" && italic > 0) --italic;
        else if (tag.rfind("color=", 0) == 0) {
          auto c = ParseRichTextColor(std::string_view(tag).substr(6));
          if (c) colors.push_back(*c);
          else known = false;
        } else if (tag == "/color" && !colors.empty()) colors.pop_back();
        else if (tag.rfind("size=", 0) == 0) {
          auto n = Number(std::string_view(tag).substr(5));
          if (n && *n > 0) sizes.push_back(int(*n + 0.5f));
          else known = false;
        } else if (tag == "/size" && !sizes.empty()) sizes.pop_back();
        else if (tag.rfind("quad ", 0) == 0 || tag == "quad/") {
          std::string_view body = std::string_view(tag).substr(4);
          // Without this, "size=20/" would hand "20/" to Number, which refuses it.
          if (!body.empty() && body.back() == '/') body.remove_suffix(1);
          std::map<std::string, std::string, std::less<>> a;
          known = Attributes(body, a);
          RichQuad q;
          if (known && a.count("size")) {
            auto n = Number(a["size"]);
            known = n && *n >= 0;
            if (known) q.size = *n;
          }
          if (known && a.count("width")) {
            auto n = Number(a["width"]);
            known = n && *n >= 0;
            if (known) q.width = *n;
          }
          // One of the four is enough to give the quad a rectangle; the others default to x 0, y
          // 0, w 1, h 1.
          if (known && (a.count("x") || a.count("y") || a.count("w") || a.count("h"))) {
            auto get = [&](const char* k, float def) {
              auto it = a.find(k);
              if (it == a.end()) return std::optional<float>(def);
              return Number(it->second);
            };
            auto x = get("x", 0), y = get("y", 0), w = get("w", 1), h = get("h", 1);
            known = x && y && w && h;
            if (known) {
              q.hasUV = true;
              q.uv = {*x, *y, *w, *h};
            }
          }
          if (known && a.count("name")) q.name = a["name"];
          if (known) quad = q;
        } else known = false;
        if (known) {
          // The tag's own characters carry the style from before the tag, hidden; its effect
          // starts after the '>'.
          RichCharStyle tagStyle = cur;
          tagStyle.hidden = true;
          for (size_t k = i; k <= close; ++k) r.chars[k] = tagStyle;
          if (quad) {
            // Set after the loop above, which would overwrite it. Only the '<' carries the index,
            // so a quad is met once.
            r.chars[i].quad = int(r.quads.size());
            r.quads.push_back(*quad);
          }
          cur.bold = bold > 0;
          cur.italic = italic > 0;
          cur.color = colors.empty() ? std::nullopt : std::optional<Color>(colors.back());
          cur.size = sizes.empty() ? 0 : sizes.back();
          // The loop's own increment then steps past the '>'.
          i = close;
          continue;
        }
      }
    }
    // A '<' that opened no valid tag lands here too, and the scan goes on with the very next
    // character.
    r.chars[i] = cur;
  }
  return r;
}

}  // namespace engine

/*
 * Parses one line of an input script into an InputEvent. The first word picks the event type, and
 * the rest is checked against what that type takes. The result holds either an event or the reason
 * the line was refused, and neither for a blank line or a comment. Nothing is queued here, and the
 * event's time keeps its negative default, so Input::Push stamps it if the caller sets none.
 */
#include "engine/input/input_script.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <vector>

#include "engine/core/encoding.h"

namespace engine {
namespace {

// The whole word must be used up: "12px" fails although 12 was read. The output may have been
// written even when this returns false.
bool ToInt(const std::string& s, int* out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// from_chars accepts "inf" and "nan", so the finite check is what keeps them out of positions and
// wheel steps.
bool ToFloat(const std::string& s, float* out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(*out);
}

ParsedInputLine Fail(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ParsedInputLine ParseInputLine(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  if (!(in >> word) || word[0] == '#') return {};
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  InputEvent e;

  if (word == "down" || word == "move" || word == "up") {
    e.type = word == "down" ? InputEventType::PointerDown
             : word == "move" ? InputEventType::PointerMove
                              : InputEventType::PointerUp;
    // The count is checked before any argument is read, as args may be empty.
    if (args.size() != 3) return Fail("\"" + word + "\" takes a pointer id and a position: " + word + " ID X Y");
    if (!ToInt(args[0], &e.pointerId) || e.pointerId < 0)
      return Fail("the pointer id \"" + args[0] + "\" is not a whole number of 0 or more");
    if (!ToFloat(args[1], &e.x) || !ToFloat(args[2], &e.y))
      return Fail("the position \"" + args[1] + " " + args[2] + "\" is not two numbers");
    return {e, ""};
  }
  if (word == "keydown" || word == "keyup") {
    e.type = word == "keydown" ? InputEventType::KeyDown : InputEventType::KeyUp;
    if (args.size() != 1) return Fail("\"" + word + "\" takes one key name: " + word + " NAME");
    e.key = args[0];
    return {e, ""};
  }
  if (word == "text") {
    // The text is everything after the one space that follows the word, spaces included.
    size_t start = line.find("text") + 4;
    // Skips only the separator: "text  hi" with two spaces gives " hi". For a bare "text", start
    // stays at 4, the line's length, and substr returns an empty string that is refused below.
    if (start < line.size()) ++start;
    e.type = InputEventType::Text;
    e.text = line.substr(start);
    if (e.text.empty()) return Fail("\"text\" needs the text to type: text TEXT");
    if (!IsValidUtf8(e.text)) return Fail("the text is not valid UTF-8");
    return {e, ""};
  }
  if (word == "focus") {
    e.type = InputEventType::Focus;
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return Fail("\"focus\" takes on or off");
    e.focused = args[0] == "on";
    return {e, ""};
  }
  if (word == "resize") {
    e.type = InputEventType::Resize;
    if (args.size() != 2 || !ToInt(args[0], &e.width) || !ToInt(args[1], &e.height) || e.width <= 0 ||
        e.height <= 0)
      return Fail("\"resize\" takes a width and a height in pixels, both above 0: resize W H");
    return {e, ""};
  }
  if (word == "scroll") {
    e.type = InputEventType::Scroll;
    // Negative steps are allowed: "scroll 0 -1" turns the wheel one step down.
    if (args.size() != 2 || !ToFloat(args[0], &e.scrollX) || !ToFloat(args[1], &e.scrollY))
      return Fail("\"scroll\" takes the wheel steps right and up: scroll DX DY");
    return {e, ""};
  }
  return Fail("unknown input \"" + word + "\" (expected down, move, up, keydown, keyup, text, focus, resize or scroll)");
}

}  // namespace engine

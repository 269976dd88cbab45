#pragma once
// Line and column of a byte in a text, for error messages that point into a file without
// quoting it (configuration files may hold keys).
#include <cstddef>
#include <string_view>

namespace engine {

struct TextPosition {
  size_t line = 1;    // from 1
  size_t column = 1;  // from 1, in UTF-8 characters
};

// The position of text[offset]; an offset at or past the end gives the position just after
// the last character.
TextPosition PositionOf(std::string_view text, size_t offset);

// Where a JSON parse of text fails: the start of the token it stopped at, or the end when the
// text ends early. Line 1, column 1 when it parses.
TextPosition JsonErrorPosition(std::string_view text);

}  // namespace engine

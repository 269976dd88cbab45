#include "engine/core/text_position.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

namespace engine {
namespace {

// Accepts every value and remembers where the parse stopped (a number beyond a double fails
// apart from the syntax errors, with an exception that carries no position).
struct StopFinder {
  size_t textSize = 0;
  size_t at = 0;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(size_t charsRead, const std::string& token, const nlohmann::json::exception&) {
    if (charsRead > textSize)  // ran past the end
      at = textSize;
    else
      at = charsRead - std::min(charsRead, std::max<size_t>(token.size(), 1));
    return false;
  }
};

}  // namespace

TextPosition PositionOf(std::string_view text, size_t offset) {
  TextPosition p;
  offset = std::min(offset, text.size());
  for (size_t i = 0; i < offset; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // continuation bytes belong to the character before
      ++p.column;
    }
  }
  return p;
}

}  // namespace engine

namespace engine {

TextPosition JsonErrorPosition(std::string_view text) {
  StopFinder finder;
  finder.textSize = text.size();
  nlohmann::json::sax_parse(text, &finder);
  return PositionOf(text, finder.at);
}

}  // namespace engine

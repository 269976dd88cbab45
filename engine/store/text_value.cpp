/*
 * Parses integers and booleans from text: both parsers trim white space and then require the whole
 * remainder to match.
 */
#include "engine/store/text_value.h"

#include <charconv>
#include <strings.h>

namespace engine {
namespace {

// Returns a view into the caller's text, empty when there is only white space.
std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<int> ParseInt32Text(std::string_view text) {
  text = Trim(text);
  // from_chars takes a minus but not a plus.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Without this check "+-1" would lose its plus and parse as -1.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: overflow is reported in ec, while "12a" yields 12 without an error and
  // stops before the a.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> ParseBoolText(std::string_view text) {
  text = Trim(text);
  // The view has no terminator, so the size is compared first; it also keeps "truex" out.
  if (text.size() == 4 && strncasecmp(text.data(), "true", 4) == 0) return true;
  if (text.size() == 5 && strncasecmp(text.data(), "false", 5) == 0) return false;
  return std::nullopt;
}

}  // namespace engine

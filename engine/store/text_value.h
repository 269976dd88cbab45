#pragma once
// Typed values kept as text (configuration maps, local records): integers in decimal, booleans
// as "True" or "False". Parsing accepts surrounding white space and is strict otherwise.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Decimal 32-bit integer with an optional sign; nothing on overflow or any other character.
std::optional<int> ParseInt32Text(std::string_view text);
// "true" or "false" in any letter case.
std::optional<bool> ParseBoolText(std::string_view text);
inline const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace engine

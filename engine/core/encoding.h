#pragma once
// Text forms of bytes: hexadecimal, Base64, percent-encoding, and UTF-8 checks. Bytes travel as
// std::string_view (any byte value, embedded zeros included).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// --- hexadecimal ---
enum class HexCase { Lower, Upper };

// Two digits per byte. Digests and signatures are written in lower case.
std::string HexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);
inline std::string HexEncode(const void* data, size_t size, HexCase letters = HexCase::Lower) {
  return HexEncode(std::string_view(static_cast<const char*>(data), size), letters);
}
// The value of one hexadecimal digit of either case, or -1.
int HexDigitValue(char c);
// Whether every character is one of "0123456789abcdef" (true for an empty text), as digests are
// written.
bool IsLowerHex(std::string_view text);
// Either case; nullopt for an odd length or a character that is not a digit.
std::optional<std::string> HexDecode(std::string_view hex);

// --- Base64 (standard alphabet, with padding) ---
std::string Base64Encode(std::string_view bytes);
inline std::string Base64Encode(const void* data, size_t size) {
  return Base64Encode(std::string_view(static_cast<const char*>(data), size));
}
// White space (space, tab, CR, LF) is ignored; nullopt when the rest is not padded Base64.
std::optional<std::string> Base64Decode(std::string_view text);

// --- percent-encoding ---
// Unreserved characters (letters, digits, "-._~") and those in `alsoKeep` stay as they are; every
// other byte becomes "%XX" with upper-case digits. A URL path passes "/" in `alsoKeep`.
std::string PercentEncode(std::string_view text, std::string_view alsoKeep = {});
// "%XX" becomes its byte; a "%" not followed by two digits stays as it is. With `plusIsSpace`
// (form bodies) "+" reads as a space.
std::string PercentDecode(std::string_view text, bool plusIsSpace = false);

// --- UTF-8 ---
// Length (1 to 4) of the well-formed sequence that starts at text[i], or 0 when it is broken
// (overlong forms, surrogates and code points above U+10FFFF are broken). i must be < size.
size_t Utf8SequenceLength(std::string_view text, size_t i);
bool IsValidUtf8(std::string_view text);
inline bool IsValidUtf8(const uint8_t* data, size_t size) {
  return IsValidUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
}
// The text with each byte that starts no well-formed sequence replaced by U+FFFD, as a UTF-8
// decoder reports it.
std::string ToValidUtf8(std::string_view text);

}  // namespace engine

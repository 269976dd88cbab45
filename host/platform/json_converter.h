#pragma once
// JsonConverter: JSON text into a flat text map for the host (server answers, the client
// configuration). The scripts' nested form, ParseJsonToLua, is in json_converter_lua.h.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace OrvanClient {

class JsonConverter {
 public:
  using DataMap = std::map<std::string, std::string>;

  // Flat read: every non-null value at any depth is added under the most recent member name as
  // text (integers in decimal, booleans True/False). A value whose name is empty or already in
  // the map is logged as "JsonConverter: Key {0} Error!" and skipped, and the result is false.
  // Malformed JSON is logged and returns false with the map untouched.
  static bool ParseJson(const std::string& jsonStr, DataMap& dataMap);
  static bool ParseJson(const std::vector<uint8_t>& jsonData, DataMap& dataMap);  // UTF-8 bytes
  static bool ParseJson(const std::vector<uint8_t>* jsonData, DataMap& dataMap);  // false for absent bytes

  // Deepest nesting of objects and arrays accepted.
  static constexpr int kMaxDepth = 1024;
};

}  // namespace OrvanClient

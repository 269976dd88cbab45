#pragma once
// The scripts as code below the script layer reaches them (the SDK bridge, the memory monitor):
// the script manager fills these in when it is linked in; until then they are empty.
#include <map>
#include <string>

namespace OrvanClient {

// A table of texts handed to a script entry point.
using ScriptTable = std::map<std::string, std::string>;

class ScriptInterface {
 public:
  // Plain pointers, so they are empty before any static initialiser runs and set by one.
  // Calls the scripts' main-table function `name` with a text and a table: false when it was not
  // called (no scripts loaded, or not a function).
  static inline bool (*CallFunction)(const std::string& name, const std::string& text, const ScriptTable& table) =
      nullptr;
  // Kilobytes the Lua state holds, 0 without one.
  static inline int (*MemoryKb)() = nullptr;
};

}  // namespace OrvanClient

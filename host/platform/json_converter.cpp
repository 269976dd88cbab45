#include "host/platform/json_converter.h"

#include <charconv>
#include <memory>
#include <string_view>

#include <lua.hpp>
#include <simdjson.h>

#include "engine/core/log.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {

namespace {

namespace dom = simdjson::dom;
// The parser's own depth limit is the one documented for callers.
static_assert(JsonConverter::kMaxDepth == simdjson::DEFAULT_MAX_DEPTH);

// A parser kept between calls keeps its buffers warm. Building Lua values can run finalizers that
// parse JSON again, so a nested call gets a parser of its own instead of the busy shared one.
class ParserLease {
 public:
  ParserLease() {
    if (!Busy()) {
      Busy() = true;
      parser_ = &Shared();
    } else {
      own_ = std::make_unique<dom::parser>();
      parser_ = own_.get();
    }
  }
  ~ParserLease() {
    if (own_) return;
    // Do not hold on to the buffers of an unusually large document.
    if (Shared().capacity() > kKeepCapacity) Shared() = dom::parser();
    Busy() = false;
  }
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;
  dom::parser& parser() { return *parser_; }

 private:
  static constexpr size_t kKeepCapacity = 16u << 20;
  static dom::parser& Shared() {
    static thread_local dom::parser parser;
    return parser;
  }
  static bool& Busy() {
    static thread_local bool busy = false;
    return busy;
  }
  dom::parser* parser_ = nullptr;
  std::unique_ptr<dom::parser> own_;
};

// How integers beyond 64 bits are read on the retry: as a number for Lua, as their exact digits
// for the flat text map.
enum class BigIntegers { AsFloat, AsText };

// Rewrites every integer literal of more than 19 digits outside strings so that the parser
// accepts it: "1234..." becomes 1234....0 or "1234...". Returns false when there is none.
bool RewriteBigIntegers(std::string_view text, BigIntegers form, std::string& out) {
  out.clear();
  out.reserve(text.size() + 16);
  bool inString = false, changed = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
      else if (c == '"') inString = false;
      ++i;
      continue;
    }
    if (c == '"') inString = true;
    const bool startsNumber = (c == '-' || (c >= '0' && c <= '9'));
    if (!startsNumber) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t end = i + (c == '-' ? 1 : 0);
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    const size_t digits = end - i - (c == '-' ? 1 : 0);
    const bool integer = end >= text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    std::string_view token = text.substr(i, end - i);
    if (integer && digits > 19) {
      changed = true;
      if (form == BigIntegers::AsFloat) {
        out.append(token);
        out += ".0";
      } else {
        out += '"';
        out.append(token);
        out += '"';
      }
    } else {
      out.append(token);
    }
    i = end;
  }
  return changed;
}

// Parses `text`, retrying once with broken UTF-8 replaced by U+FFFD (as a UTF-8 decoder reads
// the text) and once with integers too long for 64 bits rewritten. `scratch` holds the text of
// a retry and must outlive the element.
simdjson::error_code Parse(dom::parser& parser, std::string_view text, BigIntegers form, std::string& scratch,
                           dom::element& out) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte-order mark
  if (text.data() == nullptr) text = "";  // an empty array has no data: the reader copies from it
  auto error = parser.parse(text.data(), text.size()).get(out);
  if (error == simdjson::UTF8_ERROR) {
    scratch = GameTool::ToValidUtf8(text);
    text = scratch;
    error = parser.parse(text.data(), text.size()).get(out);
  }
  if (error == simdjson::NUMBER_ERROR) {
    std::string rewritten;
    if (RewriteBigIntegers(text, form, rewritten)) {
      scratch = std::move(rewritten);
      error = parser.parse(scratch.data(), scratch.size()).get(out);
    }
  }
  return error;
}

std::string NumberText(double d) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

// --- flat reading --------------------------------------------------------------------------------

struct FlatReader {
  JsonConverter::DataMap& map;
  std::string key;
  bool ok = true;

  void Add(std::string text) {
    if (key.empty() || map.count(key) != 0) {
      engine::Log::Error("JsonConverter: Key " + key + " Error!");
      ok = false;
      return;
    }
    map.emplace(key, std::move(text));
  }

  void Walk(dom::element e) {
    switch (e.type()) {
      case dom::element_type::ARRAY: {
        const dom::array array = e.get_array().value_unsafe();  // a copy: the result is a temporary
        for (dom::element v : array) Walk(v);
        break;
      }
      case dom::element_type::OBJECT: {
        const dom::object object = e.get_object().value_unsafe();
        for (dom::key_value_pair field : object) {
          key.assign(field.key);
          Walk(field.value);
        }
        break;
      }
      case dom::element_type::INT64: Add(std::to_string(e.get_int64().value_unsafe())); break;
      case dom::element_type::UINT64: Add(std::to_string(e.get_uint64().value_unsafe())); break;
      case dom::element_type::DOUBLE: Add(NumberText(e.get_double().value_unsafe())); break;
      case dom::element_type::STRING: Add(std::string(e.get_string().value_unsafe())); break;
      case dom::element_type::BOOL: Add(e.get_bool().value_unsafe() ? "True" : "False"); break;
      case dom::element_type::NULL_VALUE: break;
    }
  }
};

bool ParseFlat(std::string_view text, JsonConverter::DataMap& dataMap) {
  ParserLease lease;
  std::string scratch;
  dom::element root;
  if (auto error = Parse(lease.parser(), text, BigIntegers::AsText, scratch, root)) {
    engine::Log::Error(std::string("JsonConverter: ParseJson Error! ") + simdjson::error_message(error));
    return false;
  }
  FlatReader reader{dataMap, {}};
  reader.Walk(root);
  return reader.ok;
}

// --- Lua values ----------------------------------------------------------------------------------
// Runs inside lua_pcall: a Lua error may unwind these frames, so they hold nothing with a
// destructor (simdjson elements and iterators are plain views of the parser's tape).

void PushElement(lua_State* L, dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      dom::array array = e.get_array().value_unsafe();
      if (!lua_checkstack(L, 4)) luaL_error(L, "JsonConverter: out of Lua stack for nested JSON");
      lua_createtable(L, static_cast<int>(array.size()), 0);
      lua_Integer index = 0;
      for (dom::element v : array) {
        ++index;  // null keeps its place and leaves a gap
        if (v.is_null()) continue;
        PushElement(L, v);
        lua_rawseti(L, -2, index);
      }
      break;
    }
    case dom::element_type::OBJECT: {
      dom::object object = e.get_object().value_unsafe();
      if (!lua_checkstack(L, 4)) luaL_error(L, "JsonConverter: out of Lua stack for nested JSON");
      lua_createtable(L, 0, static_cast<int>(object.size()));
      for (dom::key_value_pair field : object) {
        if (field.value.is_null()) continue;
        lua_pushlstring(L, field.key.data(), field.key.size());
        PushElement(L, field.value);
        lua_rawset(L, -3);
      }
      break;
    }
    case dom::element_type::INT64: lua_pushinteger(L, e.get_int64().value_unsafe()); break;
    case dom::element_type::UINT64:  // beyond Lua's integers
      lua_pushnumber(L, static_cast<lua_Number>(e.get_uint64().value_unsafe()));
      break;
    case dom::element_type::DOUBLE: lua_pushnumber(L, e.get_double().value_unsafe()); break;
    case dom::element_type::STRING: {
      std::string_view s = e.get_string().value_unsafe();
      lua_pushlstring(L, s.data(), s.size());
      break;
    }
    case dom::element_type::BOOL: lua_pushboolean(L, e.get_bool().value_unsafe()); break;
    case dom::element_type::NULL_VALUE: lua_pushnil(L); break;
  }
}

int PushRoot(lua_State* L) {
  const auto* root = static_cast<const dom::element*>(lua_touserdata(L, 1));
  PushElement(L, *root);
  return 1;
}

// Leaves true and the value on the stack and returns 2, or only true and returns 1 for malformed
// text. Returns -1 with a Lua error object on top when building failed (out of memory); the caller
// raises it once the parser and buffers here are gone.
int BuildLuaValue(lua_State* L, std::string_view text) {
  ParserLease lease;
  std::string scratch;
  dom::element root;
  if (auto error = Parse(lease.parser(), text, BigIntegers::AsFloat, scratch, root)) {
    engine::Log::Error(std::string("JsonConverter: ParseJsonToLua Error! ") + simdjson::error_message(error));
    return 1;
  }
  lua_pushcfunction(L, PushRoot);
  lua_pushlightuserdata(L, &root);
  return lua_pcall(L, 1, 1, 0) == LUA_OK ? 2 : -1;
}

}  // namespace

bool JsonConverter::ParseJson(const std::string& jsonStr, DataMap& dataMap) { return ParseFlat(jsonStr, dataMap); }

bool JsonConverter::ParseJson(const std::vector<uint8_t>& jsonData, DataMap& dataMap) {
  return ParseFlat(std::string_view(reinterpret_cast<const char*>(jsonData.data()), jsonData.size()), dataMap);
}

bool JsonConverter::ParseJson(const std::vector<uint8_t>* jsonData, DataMap& dataMap) {
  return jsonData != nullptr && ParseJson(*jsonData, dataMap);
}

int JsonConverter::ParseJsonToLua(lua_State* l) {
  size_t len = 0;
  const char* text = luaL_checklstring(l, 1, &len);
  lua_settop(l, 1);
  lua_pushboolean(l, 1);
  const int results = BuildLuaValue(l, std::string_view(text, len));
  if (results < 0) return lua_error(l);
  return results;
}

}  // namespace OrvanClient

/*
 * Reads JSON into a flat map of text, and supplies the parser handling behind JsonDocument. A
 * document leases a parser, parses with up to two repair retries, and keeps the lease because its
 * elements are views into that parser's buffers. The flat reader then walks the tree depth first,
 * carrying the latest member name along as the key for the values it meets. One parser per thread
 * is reused between documents, and a busy flag keeps a nested document from overwriting the one
 * still being read.
 */
#include "host/platform/json_converter.h"

#include <charconv>
#include <memory>
#include <string_view>

#include "engine/core/log.h"
#include "host/platform/game_tool.h"
#include "host/platform/json_document.h"

namespace OrvanClient {

namespace {

namespace dom = simdjson::dom;
// The parser's own depth limit is the one documented for callers.
static_assert(JsonConverter::kMaxDepth == simdjson::DEFAULT_MAX_DEPTH);

// 16 MiB: a shared parser that has grown beyond this is replaced when its lease ends.
constexpr size_t kKeepCapacity = 16u << 20;
// Being thread_local, the parser and its busy flag need no lock, but a lease must end on the
// thread that took it.
dom::parser& SharedParser() {
  static thread_local dom::parser parser;
  return parser;
}
bool& SharedParserBusy() {
  static thread_local bool busy = false;
  return busy;
}

using BigIntegers = JsonDocument::BigIntegers;

// Rewrites every integer literal of more than 19 digits outside strings so that the parser
// accepts it: "1234..." becomes 1234....0 or "1234...". Returns false when there is none.
bool RewriteBigIntegers(std::string_view text, BigIntegers form, std::string& out) {
  out.clear();
  // Each rewritten number grows by two characters, so the spare 16 cover eight of them before the
  // string has to grow.
  out.reserve(text.size() + 16);
  bool inString = false, changed = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      // Copies the escaped character along with its backslash, so that \" does not end the string
      // and digits after it are not taken for a number.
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
    // The minus sign belongs to the token but not to the digit count.
    const size_t digits = end - i - (c == '-' ? 1 : 0);
    // A whole part followed by a fraction or an exponent is a floating-point literal and is copied
    // as it stands.
    const bool integer = end >= text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    std::string_view token = text.substr(i, end - i);
    // An unsigned value of 19 digits always fits, since the 64-bit maximum, 18446744073709551615,
    // has 20. With 123456789012345678901, AsFloat gives 123456789012345678901.0 and the other form
    // puts it in quotes, which keeps every digit.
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
  // Tested after the UTF-8 retry, so a text with both problems is parsed three times.
  if (error == simdjson::NUMBER_ERROR) {
    // A separate buffer is needed because text may already be a view of scratch; after the move
    // that view is stale, so the last parse reads scratch itself.
    std::string rewritten;
    if (RewriteBigIntegers(text, form, rewritten)) {
      scratch = std::move(rewritten);
      error = parser.parse(scratch.data(), scratch.size()).get(out);
    }
  }
  return error;
}

// Gives the shortest text that reads back as the same double, whatever the locale: 0.50 becomes
// "0.5" and 1.0 becomes "1". The buffer is not null-terminated, so the length comes from res.ptr.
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
    // Entries that were in the map before the call count as duplicates too. The walk goes on after
    // a rejected value, so later values are still added although the result stays false.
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
        // Elements share the current key: {"a":[1,2]} stores a=1 and then rejects 2 as a
        // duplicate. The key is not restored after a nested object, so in {"a":[{"b":1},2]} the 2
        // is tried under "b".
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
      // The parser reports this type just for values above the signed 64-bit maximum.
      case dom::element_type::UINT64: Add(std::to_string(e.get_uint64().value_unsafe())); break;
      case dom::element_type::DOUBLE: Add(NumberText(e.get_double().value_unsafe())); break;
      case dom::element_type::STRING: Add(std::string(e.get_string().value_unsafe())); break;
      case dom::element_type::BOOL: Add(e.get_bool().value_unsafe() ? "True" : "False"); break;
      case dom::element_type::NULL_VALUE: break;
    }
  }
};

bool ParseFlat(std::string_view text, JsonConverter::DataMap& dataMap) {
  // AsText turns overlong integers into strings, so long ids reach the map without rounding. doc
  // must live until the walk is done.
  JsonDocument doc(text, BigIntegers::AsText);
  if (auto error = doc.error()) {
    engine::Log::Error(std::string("JsonConverter: ParseJson Error! ") + simdjson::error_message(error));
    return false;
  }
  FlatReader reader{dataMap, {}};
  reader.Walk(doc.root());
  return reader.ok;
}

}  // namespace

bool JsonConverter::ParseJson(const std::string& jsonStr, DataMap& dataMap) { return ParseFlat(jsonStr, dataMap); }

bool JsonConverter::ParseJson(const std::vector<uint8_t>& jsonData, DataMap& dataMap) {
  return ParseFlat(std::string_view(reinterpret_cast<const char*>(jsonData.data()), jsonData.size()), dataMap);
}

bool JsonConverter::ParseJson(const std::vector<uint8_t>* jsonData, DataMap& dataMap) {
  return jsonData != nullptr && ParseJson(*jsonData, dataMap);
}

JsonDocument::ParserLease::ParserLease() {
  // Parsing again with a parser invalidates its previous document, so a document opened while
  // another holds the shared parser gets one of its own.
  if (!SharedParserBusy()) {
    SharedParserBusy() = true;
    parser_ = &SharedParser();
  } else {
    own_ = std::make_unique<dom::parser>();
    parser_ = own_.get();
  }
}

JsonDocument::ParserLease::~ParserLease() {
  // A lease with its own parser leaves the flag alone, as it belongs to the outer lease that is
  // still active.
  if (own_) return;
  // Do not hold on to the buffers of an unusually large document.
  if (SharedParser().capacity() > kKeepCapacity) SharedParser() = dom::parser();
  SharedParserBusy() = false;
}

JsonDocument::JsonDocument(std::string_view text, BigIntegers form) {
  // root_ points into the leased parser and is meaningful only when error_ reports success.
  error_ = Parse(lease_.parser(), text, form, scratch_, root_);
}

}  // namespace OrvanClient

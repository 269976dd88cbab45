#pragma once
// A JSON text parsed once, for readers that walk its elements themselves: JsonConverter's flat
// reader and the scripts' ParseJsonToLua (json_converter_lua.cpp). Elements are plain views of
// the parser's tape, valid while the document lives.
#include <memory>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace OrvanClient {

class JsonDocument {
 public:
  // How integers beyond 64 bits are read: as a number for Lua, as their exact digits for the
  // flat text map.
  enum class BigIntegers { AsFloat, AsText };

  // Parses `text`, retrying once with broken UTF-8 replaced by U+FFFD (as a UTF-8 decoder reads
  // the text) and once with integers too long for 64 bits rewritten.
  JsonDocument(std::string_view text, BigIntegers form);
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  simdjson::error_code error() const { return error_; }
  const simdjson::dom::element& root() const { return root_; }

 private:
  // A parser kept between documents keeps its buffers warm. Building Lua values can run
  // finalizers that parse JSON again, so a nested document gets a parser of its own instead of
  // the busy shared one.
  class ParserLease {
   public:
    ParserLease();
    ~ParserLease();
    ParserLease(const ParserLease&) = delete;
    ParserLease& operator=(const ParserLease&) = delete;
    simdjson::dom::parser& parser() { return *parser_; }

   private:
    simdjson::dom::parser* parser_ = nullptr;
    std::unique_ptr<simdjson::dom::parser> own_;
  };

  ParserLease lease_;
  std::string scratch_;  // the text of a retry
  simdjson::dom::element root_;
  simdjson::error_code error_ = simdjson::SUCCESS;
};

}  // namespace OrvanClient

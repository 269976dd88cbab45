#include "host/platform/json_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"

using OrvanClient::JsonConverter;
using DataMap = JsonConverter::DataMap;

TEST(JsonConverterFlat, FlatObject) {
  DataMap map;
  EXPECT_TRUE(JsonConverter::ParseJson(std::string(R"({"code":2000,"message":"ok"})"), map));
  EXPECT_EQ(map, (DataMap{{"code", "2000"}, {"message", "ok"}}));
}

TEST(JsonConverterFlat, ValueTexts) {
  DataMap map;
  EXPECT_TRUE(JsonConverter::ParseJson(
      std::string(R"({"i":-12,"u":18446744073709551615,"big":123456789012345678901234567890,"f":1.5,"g":2.0,)"
                  R"("t":true,"n":null,"s":"\u4e2d\"x","e":""})"),
      map));
  EXPECT_EQ(map, (DataMap{{"i", "-12"},
                          {"u", "18446744073709551615"},
                          {"big", "123456789012345678901234567890"},
                          {"f", "1.5"},
                          {"g", "2"},
                          {"t", "True"},
                          {"s", "\xE4\xB8\xAD\"x"},
                          {"e", ""}}));
}

TEST(JsonConverterFlat, KeyErrors) {
  struct Case {
    const char* json;
    DataMap want;
    const char* badKey;
  } cases[] = {
      // An array of two numbers under one name: the first is kept, the second is a key error.
      {R"({"list":[1,2],"next":"x"})", {{"list", "1"}, {"next", "x"}}, "list"},
      // Closing a nested object does not reset the current key.
      {R"({"a":{"b":1},"c":2,"d":{"b":3}})", {{"b", "1"}, {"c", "2"}}, "b"},
      // No name at all.
      {R"([5])", {}, ""},
      {R"("top")", {}, ""},
  };
  for (const auto& c : cases) {
    engine::ScopedLogCapture cap;
    DataMap map;
    EXPECT_FALSE(JsonConverter::ParseJson(std::string(c.json), map)) << c.json;
    EXPECT_EQ(map, c.want) << c.json;
    EXPECT_EQ(cap->Count("JsonConverter: Key " + std::string(c.badKey) + " Error!"), 1u) << c.json;
  }
  // A key already in the caller's map counts as repeated.
  DataMap map{{"code", "1"}};
  EXPECT_FALSE(JsonConverter::ParseJson(std::string(R"({"code":2})"), map));
  EXPECT_EQ(map["code"], "1");
  // Nulls add nothing, so they never collide.
  DataMap nulls;
  EXPECT_TRUE(JsonConverter::ParseJson(std::string(R"({"a":null,"a":1})"), nulls));
}

TEST(JsonConverterFlat, BytesAndBadInput) {
  const std::string text = "\xEF\xBB\xBF{\"name\":\"a\xFF\"}";  // byte-order mark, broken UTF-8
  std::vector<uint8_t> bytes(text.begin(), text.end());
  DataMap map;
  EXPECT_TRUE(JsonConverter::ParseJson(bytes, map));
  EXPECT_EQ(map["name"], "a\xEF\xBF\xBD");
  EXPECT_FALSE(JsonConverter::ParseJson(static_cast<const std::vector<uint8_t>*>(nullptr), map));

  engine::ScopedLogCapture cap;
  DataMap untouched{{"keep", "1"}};
  for (const char* bad : {R"({"a":1,"b":)", "", "{]", R"({"a":01})"}) {
    EXPECT_FALSE(JsonConverter::ParseJson(std::string(bad), untouched)) << bad;
  }
  // An empty array has no data pointer at all; it is refused like an empty text.
  EXPECT_FALSE(JsonConverter::ParseJson(std::vector<uint8_t>{}, untouched));
  EXPECT_EQ(untouched, (DataMap{{"keep", "1"}}));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "JsonConverter: ParseJson Error!"));
}

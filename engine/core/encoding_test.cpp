/*
 * Checks the encodings against fixed inputs and their expected results, with no state shared
 * between tests. Well-formed input is compared exactly, and malformed input must give nullopt,
 * false or 0, be copied through, or be replaced, depending on the function. Tables of cases print
 * the failing input, in hexadecimal where its bytes may not be readable.
 */
#include "engine/core/encoding.h"

#include <gtest/gtest.h>

namespace engine {

using namespace std::string_literals;

TEST(Encoding, HexBothCasesAndStrictDecode) {
  // The s suffix keeps the literal's full length; as a plain C string it would end at its leading
  // zero byte and be empty.
  const std::string bytes = "\x00\x7f\xab\xff"s;
  EXPECT_EQ(HexEncode(bytes), "007fabff");
  EXPECT_EQ(HexEncode(bytes, HexCase::Upper), "007FABFF");
  EXPECT_EQ(HexDecode("007fABff"), bytes);
  EXPECT_EQ(HexDecode(""), "");
  EXPECT_TRUE(IsLowerHex("0123456789abcdef"));
  EXPECT_FALSE(IsLowerHex("00AB"));
  EXPECT_FALSE(IsLowerHex("0g"));
  // "0x00" has an even length, so it is the 'x' that gets it refused; "abc" and " 00" already fail
  // on their odd length.
  for (const char* bad : {"abc", "0g", "0x00", " 00"}) EXPECT_FALSE(HexDecode(bad).has_value()) << bad;
}

TEST(Encoding, Base64RoundTripsAndRefusesMalformedText) {
  // The RFC 4648 test vectors cover every padding length.
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(Base64Encode(std::string_view(plain)), coded);
    EXPECT_EQ(Base64Decode(coded), plain);
  }
  // The six-bit values are 63, 63, 56 and 0, which reach the '/' end of the alphabet and show that
  // bytes above 0x7F are not sign-extended.
  EXPECT_EQ(Base64Encode("\xff\xfe\x00"s), "//4A");
  EXPECT_EQ(Base64Decode(" Zm9v\r\nYmFy\t"), "foobar");  // white space ignored
  // In order: a length that is not a multiple of four, a character outside the alphabet, too much
  // padding, and padding before the last group.
  for (const char* bad : {"Zm9", "Zm9v!A==", "Z===", "Zg==Zg=="}) EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
}

TEST(Encoding, PercentEncodingKeepsUnreservedAndAskedForCharacters) {
  EXPECT_EQ(PercentEncode("a-Z_9.~ b&=/+\xe4\xb8\xad"), "a-Z_9.~%20b%26%3D%2F%2B%E4%B8%AD");
  EXPECT_EQ(PercentEncode("dir/a b.bin", "/"), "dir/a%20b.bin");
  EXPECT_EQ(PercentEncode("\0"s, "/"), "%00");

  EXPECT_EQ(PercentDecode("a%20b+c%2f"), "a b+c/");
  EXPECT_EQ(PercentDecode("a%20b+c", true), "a b c");
  EXPECT_EQ(PercentDecode("100%", true), "100%");    // no digits follow
  EXPECT_EQ(PercentDecode("%4", true), "%4");
  // The broken "%zz" must not stop the valid "%41" after it from being decoded.
  EXPECT_EQ(PercentDecode("%zz%41", true), "%zzA");
}

TEST(Encoding, Utf8ValidationRejectsEveryMalformedForm) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii text longer than eight", true},
      {"\xc2\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80", true},  // 2, 3 and 4 byte forms
      {"\xf4\x8f\xbf\xbf", true},                        // U+10FFFF
      {"\xc0\xaf", false},                               // overlong "/"
      {"\xe0\x80\xaf", false},                           // overlong, three bytes
      {"\xed\xa0\x80", false},                           // surrogate
      {"\xf4\x90\x80\x80", false},                       // above U+10FFFF
      {"\xe4\xb8", false},                               // cut short
      {"\x80", false},                                   // stray continuation byte
      {"abcdefgh\xff", false},                           // after the eight-byte ASCII step
      {"abcdefg\xe4\xb8\xad", true},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << HexEncode(text);
}

TEST(Encoding, ToValidUtf8ReplacesEachBrokenByte) {
  EXPECT_EQ(ToValidUtf8("ok \xe4\xb8\xad"), "ok \xe4\xb8\xad");
  // The literal is split because "\xffb" would read the b as one more hexadecimal digit.
  EXPECT_EQ(ToValidUtf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(ToValidUtf8("\xe4\xb8"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(Utf8SequenceLength("a\xf0\x9f\x98\x80", 1), 4u);
  EXPECT_EQ(Utf8SequenceLength("\xc1\x81", 0), 0u);
}

}  // namespace engine

/*
 * Checks GameTool's functions against fixed reference values, round trips and error cases:
 * checksums, DES, text coding, ordering, request signing, settings, device queries and files. The
 * signing tests change static fields that the whole process shares, so they put them back before
 * they end. Settings are read once per process, so one test runs this same binary again with other
 * environment variables and searches the line that the Report test prints there. The file test
 * works in a temporary directory of its own.
 */
#include "host/platform/game_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/core/log.h"
#include "host/platform/game_config.h"

namespace fs = std::filesystem;
using OrvanClient::GameTool;
using Bytes = GameTool::Bytes;

namespace {

// Each char becomes one byte, so "\xFF" gives 255 whether or not char is signed. A literal passed
// here ends at its first zero byte, because it becomes a std::string on the way; data with zeros
// is written as Bytes{...} instead.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Removes what an earlier run left and returns the path without creating it; the directory test
// relies on this when it expects the first CreateDirectory to find nothing. The process id keeps
// parallel runs apart.
fs::path TempDir(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("orvan_game_tool_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  return p;
}

}  // namespace

TEST(GameToolCrc, TableAndExamples) {
  EXPECT_EQ(GameTool::CrcTable[0], 0u);
  // Entry 1 is the CRC-32 polynomial itself, most significant bit first. The reflected table
  // common elsewhere has 0x77073096 here, so this line tells the two variants apart.
  EXPECT_EQ(GameTool::CrcTable[1], 0x04C11DB7u);
  EXPECT_EQ(GameTool::CrcTable[255], 0xB1F740B4u);
  EXPECT_EQ(GameTool::GetCRC32(B("abc"), 3, 0), 0xF5D3E796u);
  // The third argument is the value the checksum starts from, so the same three bytes give another
  // result than they do from 0.
  EXPECT_EQ(GameTool::GetCRC32(B("abc"), 3, 0xFFFFFFFFu), 0x262A3D24u);
  // The running value carries over: two calls equal one over the whole input.
  EXPECT_EQ(GameTool::GetCRC32(B("c"), 1, GameTool::GetCRC32(B("ab"), 2, 0)), 0xF5D3E796u);
  // Only the first len bytes count.
  EXPECT_EQ(GameTool::GetCRC32(B("abcdef"), 3, 0), 0xF5D3E796u);
}

TEST(GameToolCrc, LengthBounds) {
  // A length of zero or less reads nothing and gives the starting value back. A length beyond the
  // data throws instead of reading past the end.
  EXPECT_EQ(GameTool::GetCRC32(B("abc"), 0, 1234), 1234u);
  EXPECT_EQ(GameTool::GetCRC32(B("abc"), -5, 1234), 1234u);
  EXPECT_THROW(GameTool::GetCRC32(B("abc"), 4, 0), std::invalid_argument);
}

TEST(GameToolDes, MatchesReferenceCipherText) {
  // Produced with `openssl enc -des-cbc` from the same ASCII key and IV.
  EXPECT_EQ(GameTool::ToBase64(GameTool::Encrypt(B("hello, orvan!"), "k3y-8chr", "iv-8char")),
            "bdcFHYjtc+2PlikdhfIcvA==");
  // Empty input still gets a whole padding block of eight 0x08 bytes, so the result is 8 bytes, or
  // 16 hex digits.
  EXPECT_EQ(GameTool::ConvertToHex(GameTool::Encrypt({}, "k3y-8chr", "iv-8char")), "75f2f43fb3634d7e");
  // The std::string argument selects the text form, which undoes the Base64 first and returns an
  // optional. The 13 characters were padded with three 0x03 bytes to 16, and these must be gone
  // from the result.
  auto text = GameTool::Decrypt(std::string("bdcFHYjtc+2PlikdhfIcvA=="), "k3y-8chr", "iv-8char");
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "hello, orvan!");
}

TEST(GameToolDes, RoundTripAndFullPaddingBlock) {
  const Bytes eight = B("12345678");
  Bytes enc = GameTool::Encrypt(eight, "abcdefgh", "01234567");
  // Input that already fills its blocks gets one more block of padding: 8 + 8 = 16. Without it,
  // the last data byte could be mistaken for a padding length.
  EXPECT_EQ(enc.size(), 16u);
  EXPECT_EQ(GameTool::Decrypt(enc, "abcdefgh", "01234567"), eight);

  Bytes big(1000);
  // The cast wraps modulo 256 (i = 37 gives 259, stored as 3). As 7 is odd, the first 256 entries
  // already hold each byte value once, zero included.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(GameTool::Decrypt(GameTool::Encrypt(big, "abcdefgh", "01234567"), "abcdefgh", "01234567"), big);
}

TEST(GameToolDes, ErrorsReachTheCaller) {
  const Bytes data = B("payload");
  // The pairs are a short key, a long iv, both empty and an empty iv. Wrong lengths are refused in
  // both directions rather than padded or cut.
  for (const auto& [key, iv] : std::vector<std::pair<std::string, std::string>>{
           {"short", "01234567"}, {"abcdefgh", "0123456789"}, {"", ""}, {"abcdefgh", ""}}) {
    EXPECT_THROW(GameTool::Encrypt(data, key, iv), std::invalid_argument) << key << "/" << iv;
    EXPECT_THROW(GameTool::Decrypt(data, key, iv), std::invalid_argument) << key << "/" << iv;
  }
  // A first block whose plain text ends in 0x00 can never carry valid PKCS#7 padding.
  Bytes enc = GameTool::Encrypt(Bytes{1, 2, 3, 4, 5, 6, 7, 0}, "abcdefgh", "01234567");
  // CBC decrypts a block from itself and the one before it, so keeping the first 8 of 16 bytes
  // still yields 1 to 7 and then 0. That last byte is read as the padding length, which must be 1
  // to 8.
  enc.resize(8);
  EXPECT_THROW(GameTool::Decrypt(enc, "abcdefgh", "01234567"), std::runtime_error);
  // Three bytes are not a whole number of 8-byte blocks. Bad data gives runtime_error, while a bad
  // key or iv gives invalid_argument.
  EXPECT_THROW(GameTool::Decrypt(Bytes{1, 2, 3}, "abcdefgh", "01234567"), std::runtime_error);
  // A non-ASCII character counts as one key character, as '?'.
  EXPECT_EQ(GameTool::Encrypt(data, "\xC3\xA9" "bcdefgh", "01234567"), GameTool::Encrypt(data, "?bcdefgh", "01234567"));
}

TEST(GameToolDes, TextThatIsNotBase64IsAbsent) {
  // The cases are a character outside the alphabet, a group without its padding, padding inside a
  // group, padding without data, and a control character after a complete group. Each gives an
  // absent value, not an exception, so callers must test the optional.
  for (const char* text : {"not base64!", "abc", "ab=c", "====", "QUJD\x01"}) {
    EXPECT_FALSE(GameTool::Decrypt(std::string(text), "abcdefgh", "01234567").has_value()) << text;
  }
}

TEST(GameToolText, Base64) {
  // One leftover byte needs two "=" and two leftover bytes need one. The last pair gives "//4=",
  // which fixes the standard alphabet with "/" and not the URL form.
  for (const auto& [plain, coded] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="}}) {
    EXPECT_EQ(GameTool::ToBase64(B(plain)), coded);
    auto back = GameTool::FromBase64(coded);
    ASSERT_TRUE(back.has_value()) << coded;
    EXPECT_EQ(*back, B(plain));
  }
  EXPECT_EQ(GameTool::FromBase64("Zm9v\r\nYg=="), B("foob"));  // line breaks are allowed
  EXPECT_FALSE(GameTool::FromBase64("Zg==Zg==").has_value());  // padding only at the end
}

TEST(GameToolText, DigestsAndAsciiReplacement) {
  EXPECT_EQ(GameTool::GetMD5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(GameTool::GetMD5(B("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(GameTool::GetMD5FromUtf8("abc"), "900150983cd24fb0d6963f7d28e17f72");

  const std::string mixed = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";  // a, e-acute, a CJK character, an emoji, z
  // Replacement goes by character, not by byte: the 11 bytes hold 5 characters, and the sequences
  // of 2, 3 and 4 bytes become one "?" each.
  EXPECT_EQ(GameTool::ToAscii(mixed), "a???z");
  EXPECT_EQ(GameTool::GetMD5(mixed), GameTool::GetMD5(std::string("a???z")));
  EXPECT_EQ(GameTool::GetMD5FromUtf8(mixed), GameTool::GetMD5(B(mixed)));
  // The text form digests the replaced characters and the UTF-8 form the raw bytes, so they agree
  // on ASCII and differ here. Swapping one for the other would change signatures of non-ASCII
  // values.
  EXPECT_NE(GameTool::GetMD5FromUtf8(mixed), GameTool::GetMD5(mixed));
  // Broken sequences: each stray byte is one replacement.
  EXPECT_EQ(GameTool::ToAscii("x\x80\xC3y\xED\xA0\x80"), "x??y???");

  EXPECT_EQ(GameTool::ConvertToHex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(GameToolNumbers, U64StringAndRemainder) {
  // The sign is extended to 64 bits before the value is read as unsigned, so -1 becomes 2^64 - 1
  // and not 4294967295. In the same way INT32_MIN becomes 2^64 - 2^31.
  EXPECT_EQ(GameTool::ToU64String(-1), "18446744073709551615");
  EXPECT_EQ(GameTool::ToU64String(7), "7");
  EXPECT_EQ(GameTool::ToU64String(INT32_MIN), "18446744071562067968");
  // A zero divisor returns the first number instead of dividing.
  EXPECT_EQ(GameTool::GetRemainder(10, 0), 10u);
  EXPECT_EQ(GameTool::GetRemainder(10, 4), 2u);
  // The largest 64-bit value ends in the digit 5. Signed arithmetic would treat it as -1 and give
  // another remainder.
  EXPECT_EQ(GameTool::GetRemainder(UINT64_MAX, 10), 5u);
}

TEST(GameToolTime, TimeStampIsNowInSeconds) {
  // The clock is read on both sides of the call, so the check holds even when a second passes in
  // between.
  const long before = static_cast<long>(std::time(nullptr));
  const long stamp = GameTool::GetTimeStamp();
  const long after = static_cast<long>(std::time(nullptr));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after + 1);  // rounding may reach the next second
}

TEST(GameToolMath, PositionByLookRotation) {
  struct Case {
    float dir[3], off[3], want[3];
  } cases[] = {
      {{0, 0, 1}, {1, 2, 3}, {1, 2, 3}},       // forward: unchanged
      {{0, 0, 0}, {1, 2, 3}, {1, 2, 3}},       // zero direction: unchanged
      {{0, 0, 5}, {0, 0, 1}, {0, 0, 1}},       // length of the direction does not matter
      {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}},       // forward turns onto +x
      {{1, 0, 0}, {1, 0, 0}, {0, 0, -1}},      // left-handed: right of +x is -z
      {{0, 0, -1}, {1, 0, 0}, {-1, 0, 0}},     // turned around
      {{1, 0, 1}, {0, 1, 0}, {0, 1, 0}},       // world up stays up
  };
  // The expected values are x * right + y * up + z * forward, with forward the normalised
  // direction. For direction +x, right is up cross forward, (0,1,0) x (1,0,0) = (0,0,-1), so the
  // offset (1,0,0) lands on (0,0,-1). The tolerance allows for float rounding.
  for (const auto& c : cases) {
    auto [x, y, z] = GameTool::GetPositionBy(c.dir[0], c.dir[1], c.dir[2], c.off[0], c.off[1], c.off[2]);
    EXPECT_NEAR(x, c.want[0], 1e-5f) << c.dir[0] << "," << c.dir[1] << "," << c.dir[2];
    EXPECT_NEAR(y, c.want[1], 1e-5f);
    EXPECT_NEAR(z, c.want[2], 1e-5f);
  }
}

TEST(GameToolCompare, OrderIsConsistent) {
  EXPECT_EQ(GameTool::CampareString("abc", "abc"), 0);
  EXPECT_LT(GameTool::CampareString("abc", "abd"), 0);
  EXPECT_GT(GameTool::CampareString("abd", "abc"), 0);
  // A prefix sorts before the longer text, and the empty string before both.
  EXPECT_LT(GameTool::CampareString("ab", "abc"), 0);
  EXPECT_LT(GameTool::CampareString("", "a"), 0);
}

// The root collation, whatever the machine's locales (a machine with only the C locales gave
// code-point order: "A" < "B" < "a" < "b").
TEST(GameToolCompare, CultureAwareOrderIsTheSameOnEveryMachine) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"a", "A", -1},           // case second: lower before upper
      {"A", "b", -1},           // letters first, case after
      {"b", "B", -1},
      {"B", "a", 1},
      {"item10", "item9", -1},  // digit by digit
      {"role", "r\xC3\xB4le", -1},  // accents after the base letters
      {"r\xC3\xB4le", "roles", -1},
      {"_id", "id", -1},        // punctuation before letters
  };
  for (const auto& c : cases) {
    const int got = GameTool::CampareString(c.a, c.b);
    // Only the sign of the result is fixed, so it is reduced to -1, 0 or 1 before the comparison.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result exactly; a sort that uses this comparison
    // depends on that symmetry.
    EXPECT_EQ(GameTool::CampareString(c.b, c.a), -got) << c.b << " vs " << c.a;
  }
}

TEST(GameToolSigning, FieldSignatureSortsNamesAndAppendsKey) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  // Report fields in posting order; the signature uses them sorted by name.
  GameTool::Fields report = {{"channelId", "1"}, {"subChannelId", "0"}, {"imei", "000000"}, {"pos", "3"},
                             {"time", "1700000000"}};
  // The signed text is name=value pairs joined without a separator, followed by the key. Sorting
  // moves imei and pos ahead of subChannelId, so the order in which the fields are posted does not
  // affect the signature.
  EXPECT_EQ(GameTool::CalculateSign(report, key),
            GameTool::GetMD5("channelId=1imei=000000pos=3subChannelId=0time=1700000000" + key));
  GameTool::Fields info = {{"ver", "0"}, {"channelId", "1"}, {"subChannelId", "0"}};
  EXPECT_EQ(GameTool::CalculateSign(info, key), GameTool::GetMD5("channelId=1subChannelId=0ver=0" + key));
  // Non-ASCII values are signed as '?'.
  EXPECT_EQ(GameTool::CalculateSign({{"name", "\xE4\xB8\xAD"}}, key), GameTool::GetMD5("name=?" + key));
}

TEST(GameToolSigning, GetUrl) {
  const std::string saved = GameTool::HttpSecretkey;
  GameTool::HttpSecretkey = "fedcba9876543210fedcba9876543210";
  // Without fields the query is empty, but "?" and "&ticket=" are still written, and the ticket is
  // the digest of the key alone.
  EXPECT_EQ(GameTool::CalculateGetUrl("http://h/x", {}),
            "http://h/x?&ticket=" + GameTool::GetMD5(GameTool::HttpSecretkey));
  const std::string q = "a=1&role=\xE4\xB8\xAD&zone=7";
  // The address carries the role's raw UTF-8 bytes, while the digest is taken over the text with
  // "?" in their place. Unlike CalculateSign, the pairs are joined with "&" in the signed text
  // too.
  EXPECT_EQ(GameTool::CalculateGetUrl("http://h/x", {{"zone", "7"}, {"a", "1"}, {"role", "\xE4\xB8\xAD"}}),
            "http://h/x?" + q + "&ticket=" + GameTool::GetMD5("a=1&role=?&zone=7" + GameTool::HttpSecretkey));
  // Culture-aware, not by code unit: lower case before upper, letters before case.
  EXPECT_EQ(GameTool::CalculateGetUrl("http://h/x", {{"b", "2"}, {"a", "1"}, {"B", "3"}, {"A", "4"}}),
            "http://h/x?a=1&A=4&b=2&B=3&ticket=" + GameTool::GetMD5("a=1&A=4&b=2&B=3" + GameTool::HttpSecretkey));
  // The field is shared by the whole process, so the saved value goes back for the tests that
  // follow.
  GameTool::HttpSecretkey = saved;
}

TEST(GameToolSigning, SecretKeyFromConfigurationUnlessPinned) {
  OrvanClient::GameConfig::Reset();
  GameTool::mIsInitSecret = false;
  EXPECT_EQ(GameTool::GetHttpSecretKey(), GameTool::DefaultHttpSecretKey());
  OrvanClient::GameConfig::SetClientConfig("SecretKey", "11112222333344445555666677778888");
  EXPECT_EQ(GameTool::GetHttpSecretKey(), "11112222333344445555666677778888");
  // The configured key is not just returned but also stored in the static field, which is the one
  // CalculateGetUrl signs with.
  EXPECT_EQ(GameTool::HttpSecretkey, "11112222333344445555666677778888");
  // With the flag set, the field wins and the configuration, which still holds a key, is not
  // consulted.
  GameTool::mIsInitSecret = true;
  GameTool::HttpSecretkey = "pinned";
  EXPECT_EQ(GameTool::GetHttpSecretKey(), "pinned");
  GameTool::mIsInitSecret = false;
  OrvanClient::GameConfig::Reset();
  // With the configuration reset and the flag off, this call writes the default key back into
  // HttpSecretkey, where "pinned" would otherwise remain for later tests.
  GameTool::GetHttpSecretKey();
}

// The settings are read once per process, so they are checked in a child run of this binary.
TEST(GameToolSettings, Report) {
  // An ordinary run skips this test, as the variable is set only by the run helper of the next
  // test. That test searches for the printed line literally, so its format and the search strings
  // must change together.
  if (std::getenv("ORVAN_SETTINGS_REPORT") == nullptr) GTEST_SKIP() << "only in the child run";
  std::printf("key=%s des=%s iv=%s seed=%u decrypt=%d\n", GameTool::HttpSecretkey.c_str(),
              GameTool::mEncryptKey.c_str(), GameTool::mEncryptIv.c_str(), GameTool::mScriptEncryteSeed,
              GameTool::GetDecryptKey());
}

TEST(GameToolSettings, EnvironmentOverridesAndRejects) {
  EXPECT_EQ(GameTool::DefaultHttpSecretKey().size(), 32u);
  EXPECT_EQ(GameTool::DefaultEncryptKey().size(), 8u);
  EXPECT_EQ(GameTool::DefaultEncryptIv().size(), 8u);

  const auto run = [](const std::string& env) {
    // The path uses this process's id because /proc/self would name the program that reads it in
    // the child, not this binary. env is pasted into a shell command unquoted, so its values must
    // stay free of spaces and shell characters. 2>&1 brings error output into the searched text as
    // well.
    std::string cmd = "env ORVAN_SETTINGS_REPORT=1 " + env +
                      " /proc/" + std::to_string(::getpid()) + "/exe --gtest_filter=GameToolSettings.Report 2>&1";
    std::string out;
    // If the command cannot be started, out stays empty and the searches for expected text below
    // fail.
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  };
  // The seed is accepted in hexadecimal. 0xFFFFFFFE is 4294967294 as the unsigned field, and the
  // same 32 bits read as the signed result of GetDecryptKey are -2.
  std::string out = run(
      "ORVAN_HTTP_SECRET_KEY=abcdefabcdefabcdefabcdefabcdef12 ORVAN_CONFIG_DES_KEY=KKKKKKKK "
      "ORVAN_CONFIG_DES_IV=VVVVVVVV ORVAN_SCRIPT_SEED=0xFFFFFFFE");
  EXPECT_NE(out.find("key=abcdefabcdefabcdefabcdefabcdef12 des=KKKKKKKK iv=VVVVVVVV seed=4294967294 decrypt=-2"),
            std::string::npos)
      << out;

  // One value is not hexadecimal, one has 10 characters instead of 8, and one has a letter after
  // its digits. The DES key's rejection is reported by variable name.
  out = run("ORVAN_HTTP_SECRET_KEY=NOT-HEX ORVAN_CONFIG_DES_KEY=toolongkey ORVAN_SCRIPT_SEED=12x");
  EXPECT_NE(out.find("key=" + GameTool::DefaultHttpSecretKey() + " des=" + GameTool::DefaultEncryptKey()),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ORVAN_CONFIG_DES_KEY ignored"), std::string::npos) << out;
  EXPECT_EQ(out.find("toolongkey"), std::string::npos) << "a rejected secret must not be echoed";
}

TEST(GameToolDevice, IpAddresses) {
  // Numeric addresses need no name server, so these checks do not depend on the network. Each
  // fills one family and leaves the other absent.
  auto [v4, v6] = GameTool::GetIpAddress("127.0.0.1");
  ASSERT_TRUE(v4.has_value());
  EXPECT_EQ(*v4, "127.0.0.1");
  EXPECT_FALSE(v6.has_value());
  auto [n4, n6] = GameTool::GetIpAddress("::1");
  EXPECT_FALSE(n4.has_value());
  ASSERT_TRUE(n6.has_value());
  EXPECT_EQ(*n6, "::1");
  // The ending .invalid is reserved and does not resolve, which makes this a dependable failed
  // lookup.
  EXPECT_THROW(GameTool::GetIpAddress("no-such-host.invalid"), std::runtime_error);
}

TEST(GameToolDevice, DeviceIdIsStable) {
  const std::string id = GameTool::GetDeviceID();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(GameTool::GetDeviceID(), id);
}

TEST(GameToolDevice, Clipboard) {
  GameTool::WriteClipboard("copied");
  GameTool::WriteClipboard("");
  EXPECT_EQ(GameTool::ReadClipboard(), "copied");
}

TEST(GameToolFiles, DirectoriesAndImages) {
  const fs::path dir = TempDir("files");
  const std::string nested = (dir / "a" / "b").string();
  // The result tells whether the directory was already there, so false here is a success, and both
  // levels, a and b, are created. The second call returns true and leaves the contents alone.
  EXPECT_FALSE(GameTool::CreateDirectory(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  std::ofstream(dir / "a" / "b" / "keep.txt") << "x";
  EXPECT_TRUE(GameTool::CreateDirectory(nested));
  EXPECT_TRUE(fs::exists(dir / "a" / "b" / "keep.txt"));

  const std::string img = nested + "/shot.png";
  EXPECT_TRUE(GameTool::WriteImage(img, Bytes{1, 2, 3, 4, 5}));
  EXPECT_TRUE(GameTool::WriteImage(img, Bytes{'f', 'o', 'o'}));  // replaces
  // Five bytes were replaced by three, and the file reads back as exactly "foo", so no tail of the
  // longer image remains.
  EXPECT_EQ(GameTool::ReadImageToBase64(img), "Zm9v");

  engine::ScopedLogCapture cap;
  EXPECT_EQ(GameTool::ReadImageToBase64(nested + "/missing.png"), "");
  // The parent directory does not exist and WriteImage does not create it. Failures of both image
  // functions come back as a plain value, "" or false, with the reason in the log.
  EXPECT_FALSE(GameTool::WriteImage(nested + "/no/such/dir.png", Bytes{1}));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "missing.png"));
  EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "dir.png"));
  fs::remove_all(dir);
}

// GameTool as scripts reach it: the byte forms beside the text forms, and the static fields.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/digest.h"
#include "engine/core/log.h"
#include "engine/lua/lua.h"
#include "host/platform/game_tool.h"

namespace OrvanClient {
namespace {

class GameToolLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::lua::SetErrorSink([this](const std::string& e) { errors += e; });
    server.Init(nullptr, nullptr, true);
  }
  void TearDown() override { engine::lua::SetErrorSink(nullptr); }
  // tostring of a Lua expression, or the error.
  std::string Eval(const std::string& expr) {
    errors.clear();
    if (!server.DoString("return tostring(" + expr + ")", "=eval", 1)) return "<error: " + errors + ">";
    size_t n = 0;
    const char* text = lua_tolstring(server.L(), -1, &n);
    std::string s(text, n);
    lua_pop(server.L(), 1);
    return s;
  }
  engine::lua::LuaServer server;
  std::string errors;
};

TEST_F(GameToolLuaTest, BytesValuesTakeTheByteFormsAndPlainStringsTheTextForms) {
  server.DoString(R"(
    GT = OrvanClient.GameTool
    key, iv = "k3y0f8ch", "1v0f8chr"
    x = "\255\0 plain \1"
  )");
  // A plain string digests its ASCII form, as before; a bytes value its bytes.
  EXPECT_EQ(Eval(R"(GT.GetMD5("\255\0"))"), engine::Md5Hex(std::string("?\0", 2)));
  EXPECT_EQ(Eval(R"(GT.GetMD5(Engine.Bytes("\255\0")))"), engine::Md5Hex(std::string("\xff\0", 2)));
  // What Encrypt gives back is a bytes value, so Decrypt takes its bytes form.
  EXPECT_EQ(Eval("GT.Decrypt(GT.Encrypt(x, key, iv), key, iv) == Engine.Bytes(x)"), "true");
  EXPECT_EQ(Eval("GT.Decrypt(GT.Encrypt(x, key, iv), key, iv)"), std::string("\xff\0 plain \x01", 10));
  EXPECT_EQ(Eval("#GT.Encrypt('12345678', key, iv)"), "16");
  // A string is still Base64 text for Decrypt: not Base64 gives nil without an error.
  EXPECT_EQ(Eval("GT.Decrypt('not base64!', key, iv)"), "nil");
  EXPECT_EQ(Eval("GT.ConvertToHex(Engine.Bytes('\\1\\171'))"), "01ab");
  EXPECT_EQ(Eval("GT.ConvertToHex('\\1\\171')"), "01ab");
  EXPECT_EQ(Eval("GT.Encrypt(x, key, iv):ToString() == GT.Encrypt(Engine.Bytes(x), key, iv):ToString()"), "true");
}

TEST_F(GameToolLuaTest, AnAbsentClipboardTextIsIgnoredLikeAnEmptyOne) {
  GameTool::WriteClipboard("kept");
  for (const char* call : {"OrvanClient.GameTool.WriteClipboard(nil)", "OrvanClient.GameTool.WriteClipboard()",
                           "OrvanClient.GameTool.WriteClipboard('')"}) {
    EXPECT_TRUE(server.DoString(call)) << call << ": " << errors;
    EXPECT_EQ(GameTool::ReadClipboard(), "kept") << call;
  }
}

TEST_F(GameToolLuaTest, StaticFieldsAreReadableAndWritableAndStayOutOfTheLog) {
  const uint32_t seed = GameTool::mScriptEncryteSeed;
  const std::string secret = GameTool::HttpSecretkey, key = GameTool::mEncryptKey, iv = GameTool::mEncryptIv;
  const bool pinned = GameTool::mIsInitSecret;
  // The settings' values are what scripts read first.
  EXPECT_EQ(Eval("OrvanClient.GameTool.mScriptEncryteSeed"), std::to_string(GameTool::DefaultScriptSeed()));
  EXPECT_EQ(Eval("OrvanClient.GameTool.mEncryptKey"), GameTool::DefaultEncryptKey());
  EXPECT_EQ(Eval("OrvanClient.GameTool.mEncryptIv"), GameTool::DefaultEncryptIv());
  EXPECT_EQ(Eval("OrvanClient.GameTool.HttpSecretkey"), GameTool::DefaultHttpSecretKey());
  EXPECT_EQ(Eval("OrvanClient.GameTool.mIsInitSecret"), "false");

  engine::ScopedLogCapture cap;
  struct Case {
    const char* field;
    const char* value;  // Lua literal
    const char* readBack;
  };
  for (const Case& c : {Case{"mScriptEncryteSeed", "123456789", "123456789"},
                        Case{"mEncryptKey", "'SECRETK8'", "SECRETK8"}, Case{"mEncryptIv", "'SECRETV8'", "SECRETV8"},
                        Case{"HttpSecretkey", "'SECRETHTTPKEY'", "SECRETHTTPKEY"}, Case{"mIsInitSecret", "true", "true"}}) {
    ASSERT_TRUE(server.DoString(std::string("OrvanClient.GameTool.") + c.field + " = " + c.value)) << c.field;
    EXPECT_EQ(Eval(std::string("OrvanClient.GameTool.") + c.field), c.readBack) << c.field;
  }
  EXPECT_EQ(GameTool::GetDecryptKey(), 123456789);
  EXPECT_EQ(Eval("OrvanClient.GameTool.GetDecryptKey()"), "123456789");
  EXPECT_EQ(GameTool::mEncryptKey, "SECRETK8");
  EXPECT_EQ(GameTool::mEncryptIv, "SECRETV8");
  EXPECT_FALSE(cap->Contains("SECRET"));
  // The last two fields are not the scripts'.
  EXPECT_EQ(Eval("OrvanClient.GameTool.CrcTable"), "nil");
  EXPECT_EQ(Eval("OrvanClient.GameTool.AndroidPlayerClass"), "nil");

  GameTool::mScriptEncryteSeed = seed;
  GameTool::HttpSecretkey = secret;
  GameTool::mEncryptKey = key;
  GameTool::mEncryptIv = iv;
  GameTool::mIsInitSecret = pinned;
}

}  // namespace
}  // namespace OrvanClient

#pragma once
// GameTool: the static toolbox the scripts call for what Lua cannot do by itself (DES, digests,
// hexadecimal and Base64 text, the checksum, time stamps, vector helpers, DNS, files, clipboard)
// and the request-signing helpers of the administration requests. Main thread only.
//
// Errors the caller must see (bad DES key or IV length, bad padding, CRC length beyond the data,
// an unresolvable host name) are thrown as std::invalid_argument / std::runtime_error; everything
// else logs and returns a default.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/native/native_bridge.h"

namespace engine {
class RenderTexture;
}

namespace OrvanClient {

class GameTool {
 public:
  using Bytes = std::vector<uint8_t>;
  using Fields = std::vector<std::pair<std::string, std::string>>;

  // --- crypto and text -------------------------------------------------------------------------
  // DES-CBC with PKCS#7 padding; key and iv are the ASCII bytes of 8-character texts.
  static Bytes Encrypt(const Bytes& data, const std::string& key, const std::string& iv);
  static Bytes Decrypt(const Bytes& data, const std::string& key, const std::string& iv);  // throws on bad key/padding
  // Standard Base64 in, UTF-8 text out; absent when the text is not Base64.
  static std::optional<std::string> Decrypt(const std::string& base64, const std::string& key, const std::string& iv);

  static std::string ConvertToHex(const Bytes& bytes);  // lower case, no separators
  static std::string GetMD5(const std::string& content);  // lower-case hex of the ASCII bytes ("?" for non-ASCII)
  static std::string GetMD5(const Bytes& data);
  static std::string GetMD5FromUtf8(const std::string& content);
  // Each character outside ASCII (or each byte of a broken UTF-8 sequence) becomes '?'.
  static std::string ToAscii(const std::string& text);
  // The text with each broken UTF-8 sequence replaced by U+FFFD, as a UTF-8 decoder reads it.
  static std::string ToValidUtf8(std::string_view text);

  static std::string ToBase64(const Bytes& data);
  static std::optional<Bytes> FromBase64(const std::string& text);  // white space ignored

  static std::string ToU64String(int32_t val);
  // Running checksum over the first len bytes; len <= 0 returns crc; len beyond the data throws.
  static uint64_t GetCRC32(const Bytes& bytes, int32_t len, uint64_t crc);
  static int32_t GetDecryptKey();
  static int CampareString(const std::string& a, const std::string& b);
  static uint64_t GetRemainder(uint64_t num1, uint64_t num2);

  // --- time and math ---------------------------------------------------------------------------
  static int32_t GetTimeStamp();
  // Duration of the last frame, game time since start, real time since start (seconds).
  static std::tuple<float, float, float> GetHostTime();
  static std::tuple<float, float, float> GetPositionBy(float dirX, float dirY, float dirZ, float ox, float oy,
                                                       float oz);

  // --- device ----------------------------------------------------------------------------------
  static std::string GetDeviceID();
  // Last IPv4 and last IPv6 address in resolver order; throws std::runtime_error when the name
  // cannot be resolved.
  static std::pair<std::optional<std::string>, std::optional<std::string>> GetIpAddress(const std::string& hostName);
  static void RunGC();
  static void WriteClipboard(const std::string& content);
  static std::string ReadClipboard();

  // --- files -----------------------------------------------------------------------------------
  static bool CreateDirectory(const std::string& path);  // whether it already existed
  static bool WriteImage(const std::string& path, const Bytes& bytes);
  static std::string ReadImageToBase64(const std::string& path);  // empty when unreadable
  // The render texture's colour as 24-bit RGB in <writable data directory>/screen_shots/<fileName>
  // (game_tool_host.cpp): the path written, or empty (the reason logged as an error) when the
  // texture is absent, the name empty, or the read-back, encoding or write fails. JPG quality is
  // 1 to 100.
  static std::string EncodeRenderTextureToPNGInPersistentDataPath(engine::RenderTexture* renderTexture,
                                                                  const std::string& fileName);
  static std::string EncodeRenderTextureToJPGInPersistentDataPath(engine::RenderTexture* renderTexture,
                                                                  const std::string& fileName, int quality);

  static void WriteLog(const std::string& content);
  static void BuglyReport(const std::string& msg, const std::string& stackTrace);
  static void LogMemoryInfo(bool prev);

  // --- engine and boot (game_tool_host.cpp) ------------------------------------------------------
  // Frame-rate counter overlay: one instance kept across scene changes.
  static void ShowFPS(bool isShow);
  // From now on only every value-th frame is rendered; logic runs every frame.
  static void SetRenderFrame(int value);
  // Changes the boot state machine to Loading, whatever `state` is.
  static void ChangeGameState(int state);

  // --- host activity calls (through the native bridge) -------------------------------------------
  // Calls the host activity's method by name; any failure is caught and logged as an error.
  static void CallAndroidFunc(const std::string& funcName, const engine::NativeArgs& paramArr = {});
  // The same with a result (bool, int32_t, float or std::string); false, 0, 0.0 or empty on failure
  // or when the method answered with another type.
  template <typename T>
  static T CallAndroidFunc(const std::string& funcName, const engine::NativeArgs& paramArr = {}) {
    try {
      engine::NativeValue v = engine::NativeBridge::Call(funcName, paramArr);
      if (auto* r = std::get_if<T>(&v)) return *r;
      engine::Log::Error("CallAndroidFunc: " + funcName + " answered with another result type");
    } catch (const std::exception& ex) {
      engine::Log::Error(ex.what());
    }
    return T{};
  }
  // Top-level members of a JSON object as texts (strings as they are, numbers in decimal,
  // booleans as True or False); nullopt, logged, when the text is not a JSON object.
  static std::optional<std::map<std::string, std::string>> ParseJsonToDic(const std::string& jsonStr);

  static void ShowQuitAlert();                                                  // failures not caught
  static void SetBuglyAppInfo(const std::string& channel, const std::string& appVersion);  // not caught
  static void SetScreenBrightValue(float val);  // runs on the UI thread
  static float GetScreenBrightValue();
  static std::string CallPreSDKPay();
  static float GetDeviceTemperature();
  static int32_t GetProcessCpuRate();
  static bool IsNotchScreen();
  static void OpenPhoto(const std::string& photoName);
  static void OpenCamera(const std::string& photoName);
  static void RequestVoicePermissions();

  // --- request signing -------------------------------------------------------------------------
  static std::string GetHttpSecretKey();
  static std::string DefaultHttpSecretKey();
  // MD5 (ASCII form) of the fields sorted by name with CampareString, written name "=" value
  // without separators, followed directly by secretKey.
  static std::string CalculateSign(const Fields& fields, const std::string& secretKey);
  static std::string CalculateSign(const Fields& fields);  // with GetHttpSecretKey()
  static std::string CalculateGetUrl(const std::string& rootUrl, const std::map<std::string, std::string>& vals);

  // --- fields (deployment values come from the settings described in docs/settings.md) ----------
  static const std::string& DefaultEncryptKey();
  static const std::string& DefaultEncryptIv();
  static uint32_t DefaultScriptSeed();

  static inline bool mIsInitSecret = false;
  static inline uint32_t mScriptEncryteSeed = DefaultScriptSeed();
  static inline std::string HttpSecretkey = DefaultHttpSecretKey();
  static inline std::string mEncryptKey = DefaultEncryptKey();
  static inline std::string mEncryptIv = DefaultEncryptIv();
  static const std::array<uint32_t, 256> CrcTable;
  static inline const std::string AndroidPlayerClass = "org.orvan.engine.OrvanPlayer";
};

}  // namespace OrvanClient

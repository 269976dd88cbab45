/*
 * Supplies static helpers for scripts and signs administration requests. Deployment settings are
 * read from the environment once, at first use, and become the starting values of the public key,
 * seed and secret fields. Both DES directions run through one routine, and the text form of
 * Decrypt adds a Base64 step before it and a UTF-8 repair after it. Signing sorts names through
 * the collator, joins them with their values and hashes the ASCII form with the secret at the end,
 * so a change to any of these steps changes the signatures. The cipher, the collator and the
 * device id sit in function-local statics, so a failure while building one lasts until the process
 * ends.
 */
#include "host/platform/game_tool.h"

#include <netdb.h>
#include <arpa/inet.h>
#include <sys/socket.h>

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/err.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>


#include "engine/core/digest.h"
#include "engine/core/encoding.h"
#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/time.h"
#include "engine/math/math.h"
#include "host/platform/game_config.h"

namespace fs = std::filesystem;

namespace OrvanClient {

namespace {

// --- deployment settings -------------------------------------------------------------------------
// Defaults must match the content tools and the administration server of the deployment; the
// environment overrides them. Values are never logged, only the variable names.
constexpr const char* kDefaultHttpSecretKey = "5f54428358da1a56c28da31a3712de9d";
// SettingText returns a default without running the validity check on it, so a new key or vector
// written here must itself be 8 ASCII characters, or RunDes throws on it.
constexpr const char* kDefaultDesKey = "0rvCfgK8";
constexpr const char* kDefaultDesIv = "0rvCfgV8";
constexpr uint32_t kDefaultScriptSeed = 0x3C6EF372u;

bool IsHex32(const std::string& s) { return s.size() == 32 && engine::IsLowerHex(s); }

// Counts bytes, which equals characters here because each byte must be below 0x80. A value that
// passes goes through ToAscii unchanged and meets the length checks in RunDes.
bool IsAscii8(const std::string& s) {
  return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x80;
         });
}

// The settings are read while static fields are initialised, before any log sink exists, so a
// rejected one is also reported on stderr.
void ReportRejectedSetting(const std::string& text) {
  engine::Log::Error(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The environment value when it is set and passes `valid`, else the default.
std::string SettingText(const char* name, const char* fallback, bool (*valid)(const std::string&),
                        const char* expected) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset and falls back silently; only a non-empty value of the wrong
  // form is reported.
  if (v == nullptr || *v == '\0') return fallback;
  std::string value(v);
  if (!valid(value)) {
    ReportRejectedSetting(std::string("GameTool: setting ") + name + " ignored, it must be " + expected);
    return fallback;
  }
  return value;
}

// --- text helpers --------------------------------------------------------------------------------
// --- DES -----------------------------------------------------------------------------------------
// Single DES lives only in OpenSSL's legacy provider. It is loaded into a library context of our
// own so that the rest of the process keeps OpenSSL's default algorithm set.
struct DesCipher {
  // Either cipher is set and error is empty, or cipher is null and error holds the message that
  // RunDes throws. Nothing frees the two handles: they serve until the process ends.
  OSSL_LIB_CTX* ctx = nullptr;
  EVP_CIPHER* cipher = nullptr;
  std::string error;
};

// The setup runs on the first DES call and its outcome is kept, so after a failed load each later
// call throws the same message without trying again.
const DesCipher& Des() {
  static const DesCipher des = [] {
    DesCipher d;
    d.ctx = OSSL_LIB_CTX_new();
    // A library context with an explicitly loaded provider no longer falls back to the default
    // one, so both are loaded by name.
    if (d.ctx == nullptr || OSSL_PROVIDER_load(d.ctx, "default") == nullptr ||
        OSSL_PROVIDER_load(d.ctx, "legacy") == nullptr) {
      d.error = "GameTool: DES-CBC needs OpenSSL's legacy provider, which could not be loaded";
      // OpenSSL keeps its errors in a per-thread queue. Left there, they could be taken for the
      // failure of a later, unrelated OpenSSL call on this thread.
      ERR_clear_error();
      return d;
    }
    d.cipher = EVP_CIPHER_fetch(d.ctx, "DES-CBC", nullptr);
    if (d.cipher == nullptr) {
      d.error = "GameTool: DES-CBC is not available from OpenSSL's legacy provider";
      ERR_clear_error();
    }
    return d;
  }();
  return des;
}

GameTool::Bytes RunDes(const GameTool::Bytes& data, const std::string& key, const std::string& iv, bool encrypt) {
  // The lengths are checked on the ASCII form, where a multi-byte character has become a single
  // '?', so they count characters and not UTF-8 bytes.
  const std::string k = GameTool::ToAscii(key), v = GameTool::ToAscii(iv);
  if (k.size() != 8) throw std::invalid_argument("GameTool: DES key must be 8 ASCII characters");
  if (v.size() != 8) throw std::invalid_argument("GameTool: DES initialisation vector must be 8 ASCII characters");
  const DesCipher& des = Des();
  if (des.cipher == nullptr) throw std::runtime_error(des.error);
  // Ciphertext comes in whole blocks, so 12 bytes are refused here. Empty input passes this test
  // but has no padding block, so decrypting it throws further down.
  if (!encrypt && data.size() % 8 != 0)
    throw std::runtime_error("GameTool: DES input is not a whole number of 8-byte blocks");

  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const auto* kp = reinterpret_cast<const unsigned char*>(k.data());
  const auto* vp = reinterpret_cast<const unsigned char*>(v.data());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), des.cipher, kp, vp, encrypt ? 1 : 0, nullptr) != 1) {
    ERR_clear_error();
    throw std::runtime_error("GameTool: DES-CBC could not be initialised");
  }
  // Padding adds 1 to 8 bytes: 5 bytes encrypt to 8, and 8 bytes encrypt to 16. The 16 spare bytes
  // cover that and keep the buffer non-empty for empty input.
  GameTool::Bytes out(data.size() + 16);
  int n1 = 0, n2 = 0;
  // Decryption holds back the last block until the final call, which checks and strips the
  // padding. For 16 bytes of input with 3 bytes of padding, n1 is 8 and n2 is 5, so the result has
  // 13 bytes.
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n1, data.data(), static_cast<int>(data.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    ERR_clear_error();
    throw std::runtime_error(encrypt ? "GameTool: DES encryption failed"
                                     : "GameTool: DES padding is invalid and cannot be removed");
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

// --- collation -----------------------------------------------------------------------------------
// Culture-aware order by ICU's root collator: the same on every machine, whatever its locales,
// so that a signed query (CalculateGetUrl) gets the same ticket everywhere ("a" < "A" < "b" < "B").
// Never destroyed: compare runs on a shared instance, which ICU allows from any thread.
const icu::Collator* RootCollator() {
  // Built on the first comparison. A failure is logged once and remembered as null, after which
  // CampareString uses its byte comparison each time.
  static const icu::Collator* coll = [] () -> const icu::Collator* {
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* c = icu::Collator::createInstance(icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) {
      delete c;
      engine::Log::Error(std::string("GameTool: ICU's root collator is not available (") + u_errorName(status) +
                         "); texts compare by code point");
      return nullptr;
    }
    return c;
  }();
  return coll;
}

// Guards gClipboard; both clipboard methods hold it while they touch the text.
std::mutex gClipboardMutex;
std::string gClipboard;

}  // namespace

// --- settings ------------------------------------------------------------------------------------

std::string GameTool::DefaultHttpSecretKey() {
  // Static fields in the header call these Default functions during static initialisation,
  // possibly from another source file. A function-local static is built at that first call,
  // whatever the order of the files. Later changes to the environment have no effect.
  static const std::string key =
      SettingText("ORVAN_HTTP_SECRET_KEY", kDefaultHttpSecretKey, IsHex32, "32 lower-case hexadecimal characters");
  return key;
}

const std::string& GameTool::DefaultEncryptKey() {
  static const std::string key = SettingText("ORVAN_CONFIG_DES_KEY", kDefaultDesKey, IsAscii8, "8 ASCII characters");
  return key;
}

const std::string& GameTool::DefaultEncryptIv() {
  static const std::string iv = SettingText("ORVAN_CONFIG_DES_IV", kDefaultDesIv, IsAscii8, "8 ASCII characters");
  return iv;
}

uint32_t GameTool::DefaultScriptSeed() {
  static const uint32_t seed = [] {
    const char* v = std::getenv("ORVAN_SCRIPT_SEED");
    if (v == nullptr || *v == '\0') return kDefaultScriptSeed;
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so a stale
    // value would reject a good number.
    errno = 0;
    unsigned long long n = std::strtoull(v, &end, 0);  // decimal, or hexadecimal with 0x
    // strtoull accepts a minus sign and wraps the result, so "-18446744073709551615" would pass as
    // 1 without the sign test. The test on end refuses trailing text such as "12x" and input
    // without digits.
    if (errno != 0 || *end != '\0' || *v == '-' || n > 0xFFFFFFFFull) {
      ReportRejectedSetting("GameTool: setting ORVAN_SCRIPT_SEED ignored, it must be a 32-bit unsigned number");
      return kDefaultScriptSeed;
    }
    return static_cast<uint32_t>(n);
  }();
  return seed;
}

// --- crypto and text -----------------------------------------------------------------------------

GameTool::Bytes GameTool::Encrypt(const Bytes& data, const std::string& key, const std::string& iv) {
  return RunDes(data, key, iv, true);
}

GameTool::Bytes GameTool::Decrypt(const Bytes& data, const std::string& key, const std::string& iv) {
  return RunDes(data, key, iv, false);
}

// Fails in two ways: text that is not Base64 gives nullopt, while a wrong key length or bad
// padding throws from RunDes. Broken UTF-8 in the result is replaced, so binary content needs the
// Bytes overload to come back unchanged.
std::optional<std::string> GameTool::Decrypt(const std::string& base64, const std::string& key,
                                             const std::string& iv) {
  auto bytes = FromBase64(base64);
  if (!bytes) return std::nullopt;
  Bytes plain = RunDes(*bytes, key, iv, false);
  return ToValidUtf8(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

std::string GameTool::ConvertToHex(const Bytes& bytes) { return engine::HexEncode(bytes.data(), bytes.size()); }

std::string GameTool::ToAscii(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n = engine::Utf8SequenceLength(text, i);
    if (n == 1) {
      out.push_back(text[i]);
    } else {
      out.push_back('?');
    }
    // Length 0 marks a broken sequence. It must still advance by one byte, or the loop would never
    // end. "aé" is 3 bytes long and gives "a?".
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string GameTool::ToValidUtf8(std::string_view text) { return engine::ToValidUtf8(text); }

// Differs from GetMD5FromUtf8 only for text outside ASCII: "é" is hashed here as "?" and there as
// its two UTF-8 bytes.
std::string GameTool::GetMD5(const std::string& content) {
  return engine::Md5Hex(ToAscii(content));
}

std::string GameTool::GetMD5(const Bytes& data) {
  return engine::Md5Hex(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::string GameTool::GetMD5FromUtf8(const std::string& content) { return engine::Md5Hex(content); }

std::string GameTool::ToBase64(const Bytes& data) { return engine::Base64Encode(data.data(), data.size()); }

std::optional<GameTool::Bytes> GameTool::FromBase64(const std::string& text) {
  auto bytes = engine::Base64Decode(text);
  if (!bytes) return std::nullopt;
  return Bytes(bytes->begin(), bytes->end());
}

std::string GameTool::ToU64String(int32_t val) {
  // Sign extension comes first, so negative values map to the top of the 64-bit range: -1 gives
  // "18446744073709551615".
  return std::to_string(static_cast<uint64_t>(static_cast<int64_t>(val)));
}

// Entry i starts with i in the top byte and is shifted left eight times, with the constant mixed
// in whenever a set top bit falls out. For i = 1, seven shifts give 0x80000000 and the eighth
// leaves 0x04C11DB7.
const std::array<uint32_t, 256> GameTool::CrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 24;
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) ? (v << 1) ^ 0x04C11DB7u : v << 1;
    table[i] = v;
  }
  return table;
}();

uint64_t GameTool::GetCRC32(const Bytes& bytes, int32_t len, uint64_t crc) {
  if (len <= 0) return crc;
  // The comparison is unsigned, which is sound only because len <= 0 has already returned.
  if (static_cast<size_t>(len) > bytes.size())
    throw std::invalid_argument("GameTool: GetCRC32 length " + std::to_string(len) + " exceeds the data (" +
                                std::to_string(bytes.size()) + " bytes)");
  // The low byte of crc combined with the data byte picks the table entry. The caller supplies the
  // start value, and passing a result back in as crc continues the sum over the next chunk.
  for (int32_t i = 0; i < len; ++i) crc = (crc >> 8) ^ CrcTable[(crc ^ bytes[i]) & 0xFF];
  return crc;
}

// A seed above 0x7FFFFFFF reaches the caller as a negative number with the same 32 bits.
int32_t GameTool::GetDecryptKey() { return static_cast<int32_t>(mScriptEncryteSeed); }

int GameTool::CampareString(const std::string& a, const std::string& b) {
  if (const auto* coll = RootCollator()) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                 icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_SUCCESS(status)) return r;
  }
  // Reduced to -1, 0 or 1, the same values as the collator's result, so callers see one convention
  // on both paths.
  int c = a.compare(b);  // ICU without its data: code-point order, never a crash
  return (c > 0) - (c < 0);
}

// A zero divisor returns num1, since an integer remainder by zero is undefined behaviour.
uint64_t GameTool::GetRemainder(uint64_t num1, uint64_t num2) { return num2 == 0 ? num1 : num1 % num2; }

// --- time and math -------------------------------------------------------------------------------

int32_t GameTool::GetTimeStamp() {
  using namespace std::chrono;
  const int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  int64_t secs = ns / 1'000'000'000;
  const int64_t rest = ns % 1'000'000'000;
  // Exactly half a second goes to the even neighbour: 10.5 s gives 10 and 11.5 s gives 12.
  if (rest > 500'000'000 || (rest == 500'000'000 && (secs & 1))) ++secs;  // halves to even
  return static_cast<int32_t>(secs);
}

std::tuple<float, float, float> GameTool::GetHostTime() {
  return {engine::Time::deltaTime(), static_cast<float>(engine::Time::time()),
          static_cast<float>(engine::Time::realtimeSinceStartup())};
}

// Turns an offset from a frame that faces dir into the outer frame and adds no position: direction
// (1, 0, 0) with offset (0, 0, 2) gives (2, 0, 0).
std::tuple<float, float, float> GameTool::GetPositionBy(float dirX, float dirY, float dirZ, float ox, float oy,
                                                        float oz) {
  // The engine's look rotation (left-handed, y up, forward +z); a zero direction is identity.
  const engine::Vector3 p =
      engine::Quaternion::LookRotation({dirX, dirY, dirZ}, engine::Vector3::up()) * engine::Vector3{ox, oy, oz};
  return {p.x, p.y, p.z};
}

// --- device --------------------------------------------------------------------------------------

std::string GameTool::GetDeviceID() {
  // Tries the machine id, then the stored id, then a fresh random one. The choice is made once per
  // process, so the id cannot change while it runs.
  static const std::string id = [] {
    std::ifstream in("/etc/machine-id");
    std::string machine;
    if (in && std::getline(in, machine)) {
      while (!machine.empty() && std::isspace(static_cast<unsigned char>(machine.back()))) machine.pop_back();
      if (!machine.empty()) return engine::Md5Hex(machine);
    }
    // No machine id: a random one, kept in the writable data directory so it stays stable.
    const std::string path = engine::Paths::Join(engine::Paths::SaveDir(), "device_id");
    std::ifstream saved(path);
    std::string stored;
    // Only a complete id is accepted; an empty, shortened or edited first line leads to a new id
    // that overwrites the file.
    if (saved && std::getline(saved, stored) && IsHex32(stored)) return stored;
    unsigned char raw[16];
    if (RAND_bytes(raw, sizeof raw) != 1) {
      engine::Log::Error("GameTool: GetDeviceID could not draw random bytes");
      // This value is not written to the file, so the next start tries again.
      return std::string(32, '0');
    }
    std::string fresh = engine::HexEncode(raw, sizeof raw);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << fresh << '\n';
    // The id is still returned, but it then holds for this process only.
    if (!out) engine::Log::Error("GameTool: GetDeviceID could not store the device id in " + path);
    return fresh;
  }();
  return id;
}

std::pair<std::optional<std::string>, std::optional<std::string>> GameTool::GetIpAddress(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(hostName.c_str(), nullptr, &hints, &list);
  if (rc != 0) throw std::runtime_error("GameTool: cannot resolve " + hostName + ": " + gai_strerror(rc));
  // Frees the resolver's list on every way out, including an exception from the string assignments
  // below.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, freeaddrinfo);
  std::optional<std::string> v4, v6;
  char buf[INET6_ADDRSTRLEN];
  // Later entries overwrite earlier ones, and a family without an entry stays nullopt. The buffer
  // has the IPv6 length, which also covers the shorter IPv4 text.
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      const auto* sa = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      if (inet_ntop(AF_INET, &sa->sin_addr, buf, sizeof buf)) v4 = buf;
    } else if (ai->ai_family == AF_INET6) {
      const auto* sa = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
      if (inet_ntop(AF_INET6, &sa->sin6_addr, buf, sizeof buf)) v6 = buf;
    }
  }
  return {v4, v6};
}

// Native memory here is owned deterministically; there is no collector to ask.
void GameTool::RunGC() {}

// No system clipboard on a headless host: the text is kept for ReadClipboard.
void GameTool::WriteClipboard(const std::string& content) {
  // Empty text is ignored, so the clipboard cannot be cleared this way and keeps its previous
  // content.
  if (content.empty()) return;
  std::lock_guard<std::mutex> lock(gClipboardMutex);
  gClipboard = content;
}

std::string GameTool::ReadClipboard() {
  std::lock_guard<std::mutex> lock(gClipboardMutex);
  return gClipboard;
}

// --- files ---------------------------------------------------------------------------------------

bool GameTool::CreateDirectory(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  // Creates missing parents too, and clears ec on success, so whatever is_directory left there is
  // not logged. False is returned both after creating the directory and after a failure; only the
  // log tells them apart.
  fs::create_directories(path, ec);
  if (ec) engine::Log::Error("GameTool: CreateDirectory failed: " + path + " : " + ec.message());
  return false;
}

bool GameTool::WriteImage(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches a late error such as a full disk. A
  // failed open shows up in the same test. After a failed write the old content is already gone.
  out.close();
  if (!out) {
    engine::Log::Error("GameTool: WriteImage failed: " + path);
    return false;
  }
  return true;
}

std::string GameTool::ReadImageToBase64(const std::string& path) {
  auto data = engine::ReadWholeFile(path);
  if (!data) {
    engine::Log::Error("GameTool: ReadImageToBase64 cannot open " + path);
    // An empty file also encodes to an empty string, so only the log tells the two cases apart.
    return {};
  }
  return engine::Base64Encode(*data);
}

// The crash-reporting and memory-log hooks have no service behind them on this host.
void GameTool::WriteLog(const std::string&) {}
void GameTool::BuglyReport(const std::string&, const std::string&) {}
void GameTool::LogMemoryInfo(bool) {}

// --- request signing -----------------------------------------------------------------------------

std::string GameTool::GetHttpSecretKey() {
  // While mIsInitSecret is false, each call asks the configuration again and overwrites
  // HttpSecretkey. Once it is true, the field is returned as it stands.
  if (!mIsInitSecret) HttpSecretkey = GameConfig::GetClientConfig("SecretKey", DefaultHttpSecretKey());
  return HttpSecretkey;
}

namespace {
template <typename It, typename KeyOf>
void SortByCollation(It first, It last, KeyOf key) {
  // Names that are equal byte for byte compare as equal, and the stable sort keeps them in the
  // caller's order. Repeated names in Fields therefore sign in the order given.
  std::stable_sort(first, last, [&](const auto& x, const auto& y) {
    const int c = GameTool::CampareString(key(x), key(y));
    return c != 0 ? c < 0 : key(x) < key(y);  // a total order even where the locale ties
  });
}
}  // namespace

std::string GameTool::CalculateSign(const Fields& fields, const std::string& secretKey) {
  Fields sorted = fields;
  SortByCollation(sorted.begin(), sorted.end(), [](const auto& f) -> const std::string& { return f.first; });
  std::string text;
  // Fields b=2 and a=1 with the secret "k" give the text "a=1b=2k", which is then hashed. The sort
  // works on a copy, so the caller's list keeps its order.
  for (const auto& [name, value] : sorted) text += name + "=" + value;
  return GetMD5(text + secretKey);
}

std::string GameTool::CalculateSign(const Fields& fields) { return CalculateSign(fields, GetHttpSecretKey()); }

std::string GameTool::CalculateGetUrl(const std::string& rootUrl, const std::map<std::string, std::string>& vals) {
  // The map is ordered by bytes, which puts "B" before "a", while collation puts "a" first, so the
  // entries are sorted again. The pointers stay valid because vals is not changed here.
  std::vector<const std::pair<const std::string, std::string>*> pairs;
  for (const auto& kv : vals) pairs.push_back(&kv);
  SortByCollation(pairs.begin(), pairs.end(), [](const auto* p) -> const std::string& { return p->first; });
  std::string query;
  for (const auto* p : pairs) {
    if (p != pairs.front()) query += "&";
    query += p->first + "=" + p->second;
  }
  // The hash covers the query exactly as sent, without the root URL. Names and values are not
  // escaped here. For a=1 and b=2 the result ends in "?a=1&b=2&ticket=" and the hash of "a=1&b=2"
  // plus the secret.
  return rootUrl + "?" + query + "&ticket=" + GetMD5(query + HttpSecretkey);
}

}  // namespace OrvanClient

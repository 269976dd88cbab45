/*
 * Turns manifest JSON into checked bundle records with lookups by name and asset, writes such
 * records back as JSON, and makes and checks Ed25519 signatures over raw text. Parse validates
 * each bundle on its own, then looks across bundles for repeated names and assets, and last calls
 * Index, which FindBundle and BundleOfAsset depend on. Parse never looks at a signature, so a
 * caller verifies the bytes first and then parses those same bytes. Failures come back as false,
 * null or nullopt, with the reason written through an error pointer that may be null.
 */
#include "engine/assets/manifest.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/core/digest.h"
#include "engine/core/encoding.h"

namespace engine {
namespace {

using Json = nlohmann::json;

// A bundle name becomes a file name in the cache and part of a download URL: no separators, no
// dot segments, nothing that could leave the folder.
bool IsPlainFileName(std::string_view n) {
  // "." and ".." would pass the character test below, so they are refused by name; "a..b" stays
  // allowed.
  if (n.empty() || n == "." || n == "..") return false;
  return std::none_of(n.begin(), n.end(), [](char c) {
    // The cast matters for UTF-8 names: where char is signed, a byte such as 0xC3 is negative and
    // would count as a control character. '?', '#' and '%' are refused because they have their own
    // meaning in a URL.
    return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == '?' || c == '#' ||
           c == '%';
  });
}

// Returns false so that a bool function can fail in one statement; functions that return a pointer
// or an optional call it and then return their own empty value.
bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool ReadStrings(const Json& j, const char* key, const std::string& where, std::vector<std::string>* out,
                 std::string* error) {
  auto it = j.find(key);
  // The list is optional: a missing key leaves `out` as it was. A key that is present with null is
  // not an array and fails.
  if (it == j.end()) return true;
  if (!it->is_array()) return Fail(error, where + ": \"" + key + "\" is not an array");
  for (auto& v : *it) {
    if (!v.is_string()) return Fail(error, where + ": \"" + key + "\" holds a value that is not a text");
    out->push_back(v.get<std::string>());
  }
  return true;
}

// Stops at the first bad field and leaves `b` partly filled, so the caller must drop it on false.
// `where` gives only the index until the name is known, then reads like "bundle 0 (ui.ab)".
bool ParseBundle(const Json& j, size_t index, BundleInfo* b, std::string* error) {
  std::string where = "bundle " + std::to_string(index);
  if (!j.is_object()) return Fail(error, where + " is not an object");
  auto name = j.find("name");
  if (name == j.end() || !name->is_string()) return Fail(error, where + " has no \"name\" text");
  b->name = name->get<std::string>();
  where += " (" + b->name + ")";
  if (!IsPlainFileName(b->name)) return Fail(error, where + ": the name is not a plain file name");
  auto size = j.find("size");
  // Accepts signed and unsigned integers but neither 1.0 nor "1"; the sign is tested only after
  // the read.
  if (size == j.end() || !size->is_number_integer()) return Fail(error, where + " has no integer \"size\"");
  b->size = size->get<int64_t>();
  if (b->size < 0) return Fail(error, where + ": negative size");
  auto sha = j.find("sha256");
  if (sha == j.end() || !sha->is_string()) return Fail(error, where + " has no \"sha256\" text");
  b->sha256 = sha->get<std::string>();
  // A SHA-256 digest is 32 bytes, so 64 characters. Refusing upper case leaves each digest a
  // single spelling, so digests can be compared as plain text.
  if (b->sha256.size() != 64 || !IsLowerHex(b->sha256))
    return Fail(error, where + ": \"sha256\" is not 64 lower-case hexadecimal characters");
  if (!ReadStrings(j, "tags", where, &b->tags, error)) return false;
  if (!ReadStrings(j, "assets", where, &b->assets, error)) return false;
  return true;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// Gives a view into the caller's text and copies nothing. Without it, the newline at the end of a
// key or signature file would break the exact length checks of 64 and 128.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// An Ed25519 key from PEM text: the private key (PKCS#8) or the public one (SubjectPublicKeyInfo).
PkeyPtr ReadPem(std::string_view pem, bool isPrivate, std::string* error) {
  // The BIO reads straight from `pem`, so the text must outlive it. The length is passed because a
  // string_view need not end in a zero byte.
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  PkeyPtr key(isPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                        : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  // A PEM text can hold a good key of another algorithm, such as RSA; it is refused here and `key`
  // frees it.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
    Fail(error, isPrivate ? "the signing key is not an Ed25519 PEM private key"
                          : "the public key is not an Ed25519 PEM public key");
    return nullptr;
  }
  return key;
}

PkeyPtr ReadPublicKey(std::string_view text, std::string* error) {
  text = Trim(text);
  if (text.empty()) {
    Fail(error, "no public key");
    return nullptr;
  }
  // A BEGIN marker commits to PEM: a broken PEM text gets the PEM error and is not tried as
  // hexadecimal.
  if (text.find("-----BEGIN") != std::string_view::npos) return ReadPem(text, false, error);
  std::optional<std::string> decoded;
  // The length is tested first, so HexDecode only runs on 64 characters, which make the 32 bytes
  // of a raw Ed25519 key.
  if (text.size() != 64 || !(decoded = HexDecode(text))) {
    Fail(error, "the public key is neither PEM nor 64 hexadecimal characters");
    return nullptr;
  }
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(decoded->data()),
                                          decoded->size()));
  if (!key) Fail(error, "the public key is not a valid Ed25519 key");
  return key;
}

}  // namespace

bool BundleInfo::HasTag(std::string_view t) const { return std::find(tags.begin(), tags.end(), t) != tags.end(); }

std::optional<Manifest> Manifest::Parse(std::string_view json, std::string* error) {
  // The last argument turns exceptions off, so malformed text gives a discarded value to test for.
  Json j = Json::parse(json.begin(), json.end(), nullptr, false);
  if (j.is_discarded()) {
    Fail(error, "not valid JSON");
    return std::nullopt;
  }
  if (!j.is_object()) {
    Fail(error, "the manifest is not a JSON object");
    return std::nullopt;
  }
  Manifest m;
  auto format = j.find("format");
  if (format == j.end() || !format->is_number_integer()) {
    Fail(error, "no integer \"format\"");
    return std::nullopt;
  }
  m.format = format->get<int>();
  // Tested before the remaining fields, so a file with "format":2 is reported as an unknown format
  // and not as missing something.
  if (m.format != 1) {
    Fail(error, "unknown format " + std::to_string(m.format) + " (this client reads format 1)");
    return std::nullopt;
  }
  auto versions = j.find("versions");
  if (versions == j.end() || !versions->is_number_integer()) {
    Fail(error, "no integer \"versions\" timestamp");
    return std::nullopt;
  }
  m.versionsTimestamp = versions->get<int64_t>();
  auto bundles = j.find("bundles");
  if (bundles == j.end() || !bundles->is_array()) {
    Fail(error, "no \"bundles\" array");
    return std::nullopt;
  }
  for (size_t i = 0; i < bundles->size(); ++i) {
    BundleInfo b;
    // One bad bundle refuses the whole manifest; a partial list is never returned.
    if (!ParseBundle((*bundles)[i], i, &b, error)) return std::nullopt;
    m.bundles.push_back(std::move(b));
  }
  // An asset in two bundles or a name used twice would make lookups depend on order.
  std::map<std::string, std::string, std::less<>> owner;
  for (auto& b : m.bundles) {
    // During this loop byName_ serves only as the set of names seen so far; the zeros are
    // placeholders that Index replaces.
    if (m.byName_.count(b.name)) {
      Fail(error, "bundle name " + b.name + " appears twice");
      return std::nullopt;
    }
    m.byName_[b.name] = 0;
    for (auto& a : b.assets) {
      // emplace keeps the first owner, which lets the message name both bundles. A path listed
      // twice within one bundle fails as well, with that bundle named twice.
      auto [it, fresh] = owner.emplace(a, b.name);
      if (!fresh) {
        Fail(error, "asset " + a + " is in both " + it->second + " and " + b.name);
        return std::nullopt;
      }
    }
  }
  // Comes after `bundles` has stopped growing, and stores the real positions.
  m.Index();
  return m;
}

// Json sorts object keys, so the order of the assignments here does not affect the text. Sign the
// returned string exactly as it is: the indentation and the final newline are part of the signed
// bytes.
std::string Manifest::Serialize() const {
  Json bundlesJson = Json::array();
  for (auto& b : bundles) {
    Json o = Json::object();
    o["name"] = b.name;
    o["size"] = b.size;
    o["sha256"] = b.sha256;
    o["tags"] = b.tags;
    o["assets"] = b.assets;
    bundlesJson.push_back(std::move(o));
  }
  Json j = Json::object();
  j["format"] = format;
  j["versions"] = versionsTimestamp;
  j["bundles"] = std::move(bundlesJson);
  return j.dump(1) + "\n";
}

// Stores positions and not pointers, so the lookups of a copied or moved Manifest still fit its
// own `bundles`. If hand-filled bundles repeat themselves, the last one wins a name and the first
// one wins an asset.
void Manifest::Index() {
  byName_.clear();
  byAsset_.clear();
  for (size_t i = 0; i < bundles.size(); ++i) {
    byName_[bundles[i].name] = i;
    for (auto& a : bundles[i].assets) byAsset_.emplace(a, i);
  }
}

// The result points into `bundles`, so it goes stale when that vector grows or the manifest is
// destroyed. The map's std::less<> lets a string_view be looked up without building a string.
const BundleInfo* Manifest::FindBundle(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &bundles[it->second];
}

const BundleInfo* Manifest::BundleOfAsset(std::string_view assetPath) const {
  auto it = byAsset_.find(assetPath);
  return it == byAsset_.end() ? nullptr : &bundles[it->second];
}

std::vector<std::string> Manifest::ScriptBundles() const {
  std::vector<std::string> out;
  for (auto& b : bundles)
    if (b.HasTag("lua")) out.push_back(b.name);
  return out;
}

std::vector<std::string> Manifest::ScriptAssetPaths() const {
  std::vector<std::string> out;
  for (auto& b : bundles)
    if (b.HasTag("lua")) out.insert(out.end(), b.assets.begin(), b.assets.end());
  return out;
}

bool VerifyManifestSignature(std::string_view message, std::string_view signature, std::string_view publicKey,
                             std::string* error) {
  PkeyPtr key = ReadPublicKey(publicKey, error);
  if (!key) return false;
  signature = Trim(signature);
  std::optional<std::string> decoded;
  if (signature.size() != 128 || !(decoded = HexDecode(signature)))
    return Fail(error, "the signature is not 128 hexadecimal characters");
  const std::string& sig = *decoded;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing and takes no separate digest.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Fail(error, "cannot start the signature check");
  int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size());
  // OpenSSL gives 1 for a match, 0 for a mismatch and possibly a negative value for an error, so
  // anything but 1 must refuse.
  if (ok != 1) return Fail(error, "the signature does not match the manifest");
  return true;
}

bool SignManifest(std::string_view message, std::string_view privateKeyPem, std::string* signatureHex,
                  std::string* error) {
  PkeyPtr key = ReadPem(privateKeyPem, true, error);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return Fail(error, "cannot start signing");
  unsigned char sig[64];
  // `len` goes in as the buffer's capacity and comes back as the bytes written; 64 bytes become
  // 128 hexadecimal characters.
  size_t len = sizeof sig;
  if (EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return Fail(error, "signing failed");
  *signatureHex = HexEncode(std::string_view(reinterpret_cast<char*>(sig), len));
  return true;
}

namespace {
// Copies the text, because `data` points into the BIO's own memory and dies with it. The length is
// needed since that memory has no closing zero byte.
std::string MemText(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  return std::string(data, static_cast<size_t>(n));
}
}  // namespace

bool PublicKeyOf(std::string_view privateKeyPem, std::string* publicKeyPem, std::string* error) {
  PkeyPtr key = ReadPem(privateKeyPem, true, error);
  if (!key) return false;
  std::unique_ptr<BIO, int (*)(BIO*)> pub(BIO_new(BIO_s_mem()), BIO_free);
  if (PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1) return Fail(error, "cannot write the public key");
  *publicKeyPem = MemText(pub.get());
  return true;
}

bool GenerateSigningKeyPair(std::string* privateKeyPem, std::string* publicKeyPem, std::string* error) {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                             EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return Fail(error, "cannot generate an Ed25519 key");
  // Key generation allocated the key behind `raw`; from here on `key` owns and frees it.
  PkeyPtr key(raw);
  std::unique_ptr<BIO, int (*)(BIO*)> priv(BIO_new(BIO_s_mem()), BIO_free), pub(BIO_new(BIO_s_mem()), BIO_free);
  // The null cipher means the private PEM is written without a passphrase. The caller's strings
  // are set only after both writes succeed, so a failure leaves them untouched.
  if (PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
    return Fail(error, "cannot write the key pair");
  *privateKeyPem = MemText(priv.get());
  *publicKeyPem = MemText(pub.get());
  return true;
}

}  // namespace engine

#pragma once
// The bundle manifest: which bundles exist, their size, hash and tags, and which asset paths each
// one holds. Written by orvan-pack as JSON and signed with Ed25519 (manifest.sig beside it, over
// the exact bytes of manifest.json); the client verifies the signature with the public key from
// the packaged data directory before it trusts anything the manifest says.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct BundleInfo {
  std::string name;    // file name, e.g. "ui_initloadingpanel.ab"
  int64_t size = 0;    // bytes of the bundle file
  std::string sha256;  // lower-case hex of the bundle file
  std::vector<std::string> tags;    // "lua" marks script bundles
  std::vector<std::string> assets;  // full asset paths, e.g. "Assets/AssetPackage/default/default.ttf"
  bool HasTag(std::string_view t) const;
};

struct Manifest {
  int format = 1;
  int64_t versionsTimestamp = 0;  // seconds since 1970, UTC
  std::vector<BundleInfo> bundles;  // manifest order

  // Parses and checks shape (names unique and plain file names, sizes >= 0, hashes 64 hex);
  // nullopt and a reason in `error` otherwise.
  static std::optional<Manifest> Parse(std::string_view json, std::string* error);
  std::string Serialize() const;

  const BundleInfo* FindBundle(std::string_view name) const;
  const BundleInfo* BundleOfAsset(std::string_view assetPath) const;
  std::vector<std::string> ScriptBundles() const;     // names of bundles tagged "lua", in order
  std::vector<std::string> ScriptAssetPaths() const;  // their asset paths, in manifest order

  // Rebuilds the lookups; Parse does it, code that fills `bundles` by hand calls it after.
  void Index();

 private:
  std::map<std::string, size_t, std::less<>> byName_, byAsset_;
};

// Ed25519 over `message`. The key is the 32 raw bytes as 64 hex characters or a PEM public key.
// The signature is 128 hex characters (manifest.sig holds them, optionally followed by a newline).
bool VerifyManifestSignature(std::string_view message, std::string_view signature,
                             std::string_view publicKey, std::string* error);

// The packer's side: signs with an Ed25519 PEM private key (PKCS#8, as `openssl genpkey -algorithm
// ed25519` writes it) and gives the 128 hex characters of the signature.
bool SignManifest(std::string_view message, std::string_view privateKeyPem, std::string* signatureHex,
                  std::string* error);
// A fresh key pair as PEM texts (private PKCS#8, public SubjectPublicKeyInfo).
bool GenerateSigningKeyPair(std::string* privateKeyPem, std::string* publicKeyPem, std::string* error);

// The PEM public key of a PEM private key.
bool PublicKeyOf(std::string_view privateKeyPem, std::string* publicKeyPem, std::string* error);

}  // namespace engine

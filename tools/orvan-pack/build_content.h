#pragma once
// orvan-pack build: turns a content source tree into what the client and a content server need:
// OUT/data (the packaged data directory, with the manifest's public key) and OUT/bundles (bundle
// files, the signed manifest and the versions file). Layout and formats: docs/formats.md.
#include <cstdint>
#include <optional>
#include <string>

namespace orvan_pack {

struct BuildOptions {
  std::string source;  // holds pack_rules.json, Assets/AssetPackage/..., the script folders, data/
  std::string out;
  std::string keyFile;  // PEM Ed25519 private key; empty: the ORVAN_PACK_SIGNING_KEY setting
  // Versions timestamp (seconds since 1970); unset: SOURCE_DATE_EPOCH, else the current time.
  std::optional<int64_t> timestamp;
};

// False with `error` naming the file and the cause; non-fatal notes go to `warnings`, one per
// line. OUT is built beside itself and moved into place at the end, so a failed build leaves an
// earlier OUT as it was. An existing OUT is replaced only when it is empty or an earlier build.
bool BuildContent(const BuildOptions& options, std::string& error, std::string& warnings);

// Writes a fresh Ed25519 key pair: the private key (mode 0600) and the public key, both PEM.
bool KeyGen(const std::string& privateKeyFile, const std::string& publicKeyFile, std::string& error);

// The signing key file from an explicit option or the ORVAN_PACK_SIGNING_KEY setting.
std::string SigningKeyFile(const std::string& option);

}  // namespace orvan_pack

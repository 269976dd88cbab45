// The bundle manifest comes from the download server: Parse must refuse any bytes cleanly, and
// the signature check runs on the same bytes as the client does before it trusts them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/assets/manifest.h"

namespace {
// A fixed key: the check must reject foreign signatures without faulting, whatever the bytes.
constexpr std::string_view kPublicKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto manifest = engine::Manifest::Parse(bytes, &error)) {
    // What the parser accepted must serialise and read back.
    const std::string text = manifest->Serialize();
    if (!engine::Manifest::Parse(text, &error)) __builtin_trap();
    for (const auto& bundle : manifest->bundles) {
      manifest->FindBundle(bundle.name);
      for (const auto& asset : bundle.assets) manifest->BundleOfAsset(asset);
    }
    manifest->ScriptAssetPaths();
  }
  // manifest.sig is outside input too: the first 128 bytes as the signature, the rest as the message.
  const std::string_view signature = bytes.substr(0, std::min<size_t>(size, 128));
  const std::string_view message = bytes.substr(signature.size());
  engine::VerifyManifestSignature(message, signature, kPublicKey, &error);
  engine::VerifyManifestSignature(bytes, bytes, kPublicKey, &error);
  return 0;
}

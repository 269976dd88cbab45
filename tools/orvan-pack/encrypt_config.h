#pragma once
// orvan-pack encrypt-config: turns a plain JSON client configuration into the encrypted packaged
// form ("configx.game") with the build's DES key and IV.
#include <string>

namespace orvan_pack {

// Validates that inPath holds a JSON object, then writes its bytes encrypted to outPath (through a
// temporary file, so a failed run never leaves a half-written output). On failure returns false
// and sets error to a message naming the file and the cause; warnings (non-fatal) are appended
// to warnings, one per line.
bool EncryptConfig(const std::string& inPath, const std::string& outPath, std::string& error,
                   std::string& warnings);

}  // namespace orvan_pack

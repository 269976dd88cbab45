/*
 * Computes digests through OpenSSL's EVP interface, either in one call or piece by piece. The
 * one-shot functions share a helper that takes the algorithm, and the hexadecimal forms encode its
 * raw bytes. Files go through the incremental hasher in blocks, so memory use does not grow with
 * file size.
 */
#include "engine/core/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/core/encoding.h"

namespace engine {

namespace {

std::string Digest(std::string_view bytes, const EVP_MD* md) {
  // Large enough for any EVP digest; `len` receives the size really written, such as 16 for MD5.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

constexpr size_t kFileBlock = 256 * 1024;

}  // namespace

std::string Md5(std::string_view bytes) { return Digest(bytes, EVP_md5()); }
std::string Md5Hex(std::string_view bytes) { return HexEncode(Md5(bytes)); }
std::string Sha1(std::string_view bytes) { return Digest(bytes, EVP_sha1()); }
std::string Sha256(std::string_view bytes) { return Digest(bytes, EVP_sha256()); }
std::string Sha256Hex(std::string_view bytes) { return HexEncode(Sha256(bytes)); }

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) { Reset(); }
Sha256Hasher::~Sha256Hasher() { EVP_MD_CTX_free(ctx_); }

void Sha256Hasher::Reset() { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

void Sha256Hasher::Update(const void* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }

bool Sha256Hasher::UpdateFromFd(int fd) {
  std::unique_ptr<char[]> buf(new char[kFileBlock]);  // not zeroed: every byte read is written first
  off_t at = 0;
  for (;;) {
    // Reads at an explicit offset, which leaves the descriptor's own position alone. A short read
    // is fine, since `at` advances by what arrived; a 600 KiB file may come as 256, 256 and 88
    // KiB.
    const ssize_t n = ::pread(fd, buf.get(), kFileBlock, at);
    // A read interrupted by a signal is repeated at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    Update(buf.get(), static_cast<size_t>(n));
    at += n;
  }
}

std::string Sha256Hasher::FinalHex() {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_, d, &n);
  // A finished context takes no more data until it is initialized again.
  Reset();
  return HexEncode(d, n);
}

std::optional<std::string> Sha256FileHex(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sha256Hasher hasher;
  const bool ok = hasher.UpdateFromFd(fd);
  ::close(fd);
  // The descriptor is already closed here, so both outcomes release it.
  if (!ok) return std::nullopt;
  return hasher.FinalHex();
}

}  // namespace engine

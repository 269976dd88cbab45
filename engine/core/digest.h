#pragma once
// Message digests (OpenSSL underneath): raw digest bytes, or their lower-case hexadecimal form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace engine {

std::string Md5(std::string_view bytes);  // 16 bytes
std::string Md5Hex(std::string_view bytes);
std::string Sha1(std::string_view bytes);  // 20 bytes
std::string Sha256(std::string_view bytes);  // 32 bytes
std::string Sha256Hex(std::string_view bytes);

// SHA-256 over bytes that arrive in pieces (a download, a file read in blocks).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // Feeds the whole of an open file from its start (its offset is left alone); false when it
  // cannot be read.
  bool UpdateFromFd(int fd);
  // The lower-case hexadecimal digest of everything fed since the start or the last Reset; the
  // hasher starts over afterwards.
  std::string FinalHex();
  void Reset();

 private:
  evp_md_ctx_st* ctx_;
};

// The SHA-256 of a whole file in hexadecimal; nullopt when it cannot be read.
std::optional<std::string> Sha256FileHex(const std::string& path);

}  // namespace engine

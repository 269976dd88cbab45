/*
 * Checks the digest functions against published values, then checks that the incremental and file
 * paths agree with the one-shot result.
 */
#include "engine/core/digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/encoding.h"

namespace engine {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(HexEncode(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256("abc").size(), 32u);
  // The explicit length keeps the zero byte, where a plain C string would end.
  EXPECT_EQ(Md5Hex(std::string("\xff\x00", 2)), Md5Hex(std::string("\xff\x00", 2)));
  EXPECT_NE(Md5Hex(std::string("\xff\x00", 2)), Md5Hex(std::string("\xff", 1)));  // zeros count
}

TEST(Digest, PiecesAndFilesGiveTheOneShotDigest) {
  std::string data(600 * 1024, '\0');  // more than one block of the file reader
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  Sha256Hasher h;
  // Data fed before Reset must leave no trace in the result.
  h.Update("stale");
  h.Reset();
  // The 614400 bytes go in as 614 pieces of 1000 and a last one of 400, which substr shortens by
  // itself.
  for (size_t at = 0; at < data.size(); at += 1000) h.Update(std::string_view(data).substr(at, 1000));
  EXPECT_EQ(h.FinalHex(), Sha256Hex(data));
  EXPECT_EQ(h.FinalHex(), Sha256Hex(""));  // starts over after a result

  const auto path = std::filesystem::temp_directory_path() / "orvan_digest_test.bin";
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  EXPECT_EQ(Sha256FileHex(path.string()), Sha256Hex(data));
  std::filesystem::remove(path);
  // With the file removed, opening fails and the result is empty.
  EXPECT_FALSE(Sha256FileHex(path.string()).has_value());
}

}  // namespace engine

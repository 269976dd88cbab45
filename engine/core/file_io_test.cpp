/*
 * Exercises file reading and replacement on real files, in a temporary folder that is made afresh
 * before each test and removed after it. Counting the folder's entries shows whether a write left
 * its temporary file behind.
 */
#include "engine/core/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace engine {

namespace fs = std::filesystem;

class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("orvan_file_io_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string At(const char* name) const { return (dir_ / name).string(); }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

TEST_F(FileIo, WriteReplacesAndReadGivesEveryByte) {
  // The explicit length of 8 carries the string past its embedded zero.
  const std::string bytes("one\0two\xff", 8);
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(At("f"), "old contents", &error)) << error;
  ASSERT_TRUE(WriteFileAtomic(At("f"), bytes, &error)) << error;
  EXPECT_EQ(ReadWholeFile(At("f")), bytes);
  ASSERT_TRUE(WriteFileAtomic(At("empty"), ""));
  EXPECT_EQ(ReadWholeFile(At("empty")), "");
  EXPECT_EQ(Entries(), 2u);  // no temporary file left behind
}

TEST_F(FileIo, FailuresKeepTheOldFileAndNameTheCause) {
  std::string error;
  EXPECT_FALSE(ReadWholeFile(At("missing"), &error).has_value());
  EXPECT_NE(error.find("cannot read " + At("missing") + ": No such file"), std::string::npos) << error;
  EXPECT_FALSE(ReadWholeFile(dir_.string(), &error).has_value());
  EXPECT_NE(error.find("it is a folder"), std::string::npos) << error;

  EXPECT_FALSE(WriteFileAtomic(At("no/such/folder/f"), "x", &error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;

  // A folder in the way of the rename: the write fails and leaves nothing of its own.
  fs::create_directories(At("taken"));
  // The folder is given a file so that the check below can tell whether its contents survived.
  std::ofstream(At("taken/keep")) << "kept";
  EXPECT_FALSE(WriteFileAtomic(At("taken"), "new", &error));
  EXPECT_EQ(ReadWholeFile(At("taken/keep")), "kept");
  // Only "taken" remains: the temporary file was removed after the failed rename, and the earlier
  // write into a missing folder created nothing.
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace engine

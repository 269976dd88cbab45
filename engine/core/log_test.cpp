#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace engine {

TEST(Log, FileSinkKeepsMultiLineEntryOnOneLine) {
  auto path = std::filesystem::temp_directory_path() / "orvan_log_test.txt";
  {
    auto sink = std::make_shared<FileSink>(path.string());
    Log::AddSink(sink);
    Log::Info("one");
    Log::Error("two\nlines \\ here");
    Log::Warning("three");
    Log::RemoveSink(sink);
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("INFO ", 0), 0u);
  EXPECT_NE(lines[0].find("| one"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("ERROR ", 0), 0u);
  EXPECT_NE(lines[1].find("| two\\nlines \\\\ here"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("WARN ", 0), 0u);
  std::filesystem::remove(path);
}

TEST(Log, CaptureSinkSeesLevelsAndText) {
  ScopedLogCapture cap;
  Log::Warning("careful: x");
  EXPECT_TRUE(cap->Contains(LogLevel::Warning, "careful"));
  EXPECT_FALSE(cap->Contains(LogLevel::Error, "careful"));
  EXPECT_EQ(cap->Count("careful"), 1u);
}

TEST(Log, FileSinkOpenFailureThrows) {
  EXPECT_THROW(FileSink("/nonexistent-dir/x/log.txt"), std::runtime_error);
}

}  // namespace engine

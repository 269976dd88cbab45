/*
 * Checks path joining on plain strings, then reads real files from a temporary data directory and
 * one body from a loopback HTTP server. The fixture writes a small config file and captures the
 * log, so that both results and messages can be compared. The asynchronous test has to pump the
 * main-thread queue itself, since no frame loop runs here.
 */
#include "host/platform/file_utils.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/net/testing/loopback_http_server.h"
#include "engine/net/testing/scoped_data_dir.h"

namespace {

using OrvanClient::FileUtils;

TEST(FileUtilsTest, CombinePathJoinsWithForwardSlashes) {
  struct Case {
    std::string a, b, joined;
  };
  const std::vector<Case> cases = {
      {"dir", "file.txt", "dir/file.txt"},
      {"C:\\data\\res", "ui\\main.json", "C:/data/res/ui/main.json"},
      {"dir/", "f", "dir/f"},
      {"", "f", "f"},
      {"dir", "", "dir"},
      {"dir", "/abs/f", "/abs/f"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileUtils::CombinePath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

class FileUtilsReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops callbacks left in the queue by earlier tests, which would otherwise disturb the
    // pending count and the pumping.
    engine::MainThreadQueue::Clear();
    data_.Write("config.game", "{\"a\":\"中\"}");
  }
  // Declared before dir_, which is bound to its path during construction.
  engine::testing::ScopedDataDir data_{"orvan_file_utils"};
  const std::filesystem::path& dir_ = data_.Path();
  engine::ScopedLogCapture log_;
};

TEST_F(FileUtilsReadTest, SyncReadsReturnContentOrTheirEmptyDefaults) {
  const std::string content = "{\"a\":\"中\"}";
  EXPECT_EQ(FileUtils::GetFileData("config.game"), std::vector<uint8_t>(content.begin(), content.end()));
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Info, "准备加载文件：config.game"));
  // The same file by absolute path, where the read above used a relative one.
  EXPECT_EQ(FileUtils::GetFileDataString((dir_ / "config.game").string()), content);

  // Forgets the successful read's announcement, so that the count below covers only the two
  // failing reads.
  log_->Clear();
  EXPECT_TRUE(FileUtils::GetFileData("configx.game").empty());
  EXPECT_EQ(FileUtils::GetFileDataString("configx.game"), "[]");
  auto entries = log_->Entries();
  ASSERT_EQ(entries.size(), 1u);  // only the announcement; a failure adds no line
  EXPECT_EQ(entries[0].text, "准备加载文件：configx.game");
}

TEST_F(FileUtilsReadTest, SyncReadOverHttpBlocksUntilTheBodyIsThere) {
  engine::testing::LoopbackHttpServer server([](const auto&) {
    return engine::testing::LoopbackHttpServer::Reply(200, "remote");
  });
  EXPECT_EQ(FileUtils::GetFileDataString(server.Url("/f")), "remote");
  // A blocking read must not leave a completion behind for a later frame.
  EXPECT_EQ(engine::MainThreadQueue::PendingCount(), 0u);
}

TEST_F(FileUtilsReadTest, AsyncReadCallsTheActionLaterOrLogsAWarning) {
  int calls = 0;
  std::vector<uint8_t> got;
  FileUtils::GetFileDataAsync("config.game", [&](const FileUtils::Bytes& b) { ++calls, got = b; });
  FileUtils::GetFileDataAsync("missing.bin", [&](const FileUtils::Bytes&) { ++calls; });
  // Neither callback may run inside the request call, even for a local file.
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] { return log_->Contains("Http Failed:missing.bin"); }));
  ASSERT_TRUE(engine::testing::PumpMainThreadUntil([&] { return calls > 0; }));
  // Drains what is left, so that a wrong second call from the missing file would show in the
  // count.
  engine::MainThreadQueue::RunPending();
  EXPECT_EQ(calls, 1);
  // Compares bytes, not characters: the Chinese character takes three of the 11 in UTF-8.
  EXPECT_EQ(got.size(), std::string("{\"a\":\"中\"}").size());
  const std::string expected =
      "Http Failed:missing.bin \nMsg: file not found: " + (dir_ / "missing.bin").string();
  EXPECT_TRUE(log_->Contains(engine::LogLevel::Warning, expected));
}

}  // namespace

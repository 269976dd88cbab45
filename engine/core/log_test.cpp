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

namespace engine {

// The terminal as a person sees it: what the sink and the status line write, in order.
TEST(Log, TerminalSinkClearsTheStatusLineAroundEachEntryAndKeepsEntriesOnOneLine) {
  FILE* tty = std::tmpfile();
  ASSERT_NE(tty, nullptr);
  TerminalStatus::UseStream(tty);
  TerminalSink sink(LogLevel::Info, tty, tty, true);
  auto entry = [](LogLevel level, const std::string& text) { return LogEntry{level, text, 0, 0}; };

  sink.Write(entry(LogLevel::Info, "before"));  // nothing shown: written as it is
  TerminalStatus::Show("bar 1");
  sink.Write(entry(LogLevel::Info, "during"));
  TerminalStatus::Show("bar 2");
  EXPECT_TRUE(TerminalStatus::IsShown());
  TerminalStatus::Clear();
  EXPECT_FALSE(TerminalStatus::IsShown());
  TerminalStatus::Clear();  // twice: nothing more
  sink.Write(entry(LogLevel::Warning, "Http Failed:url \nMsg: refused"));

  std::rewind(tty);
  std::string got;
  for (int c; (c = std::fgetc(tty)) != EOF;) got += static_cast<char>(c);
  std::fclose(tty);
  TerminalStatus::UseStream(nullptr);
  EXPECT_EQ(got,
            "[INFO] before\n"
            "\rbar 1\033[K"                 // the bar
            "\r\033[K[INFO] during\n"       // erased, the entry on a line of its own
            "\rbar 1\033[K"                 // drawn again below it
            "\rbar 2\033[K"                 // redrawn in place
            "\r\033[K"                      // gone, no stale line
            "\033[33m[WARN]\033[0m Http Failed:url \\nMsg: refused\n");  // the cause beside its level
}

}  // namespace engine

#pragma once
// The documents' own examples, read back for the tests that run them, so a page and its test
// cannot drift apart. A fenced block is taken when the line just before it is a marker comment:
//   <!-- run: NAME -->     shell commands; every block of NAME, in document order
//   <!-- file: PATH -->    a file to write (PATH relative to the working folder)
//   <!-- output: NAME -->  lines the run of NAME prints, in this order
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "process.h"

namespace e2e {

struct DocBlock {
  std::string kind, name, text;
};

inline std::vector<DocBlock> DocBlocks(const std::string& markdown) {
  std::vector<DocBlock> out;
  static const std::regex marker(R"(^<!--\s*(run|file|output):\s*(\S+)\s*-->\s*$)");
  auto lines = Lines(markdown);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, marker) || lines[i + 1].rfind("```", 0) != 0) continue;
    DocBlock b{m[1], m[2], ""};
    for (i += 2; i < lines.size() && lines[i].rfind("```", 0) != 0; ++i) b.text += lines[i] + "\n";
    out.push_back(std::move(b));
  }
  return out;
}

// The blocks of one kind and name, joined in document order.
inline std::string DocText(const std::vector<DocBlock>& blocks, const std::string& kind, const std::string& name) {
  std::string text;
  for (auto& b : blocks)
    if (b.kind == kind && b.name == name) text += b.text;
  return text;
}

// A folder laid out like a fresh clone with its build: the source tree's data, docs and tests
// linked in and build/main pointing at this build, so the documented paths work as written.
inline std::string CloneLikeDir(const std::string& tag) {
  namespace fs = std::filesystem;
  fs::path dir = TempDir(tag);
  for (const char* top : {"data", "docs", "tests"}) fs::create_symlink(fs::path(SourceDir()) / top, dir / top);
  fs::create_directories(dir / "build");
  fs::create_symlink(fs::absolute(ORVAN_BINARY_DIR), dir / "build" / "main");
  return dir.string();
}

// Runs shell commands in dir with bash -e; background jobs they leave are stopped at the end, and
// the default writable directory is kept inside dir.
inline Result RunShell(const std::string& dir, const std::string& commands, double timeoutSeconds = 120) {
  std::string script = "cd '" + dir + "'\nexport XDG_DATA_HOME=\"$PWD/xdg\"\n" +
                       "trap 'status=$?; set +e; kill $(jobs -p) 2>/dev/null; wait; exit $status' EXIT\n" + commands;
  std::ofstream(dir + "/commands.sh") << script;
  return Run({"/bin/bash", "-e", dir + "/commands.sh"}, timeoutSeconds);
}

// Whether line holds the parts of want, in order; "..." in want stands for text that varies.
inline bool LineMatches(const std::string& line, const std::string& want) {
  size_t from = 0, pos = 0;
  for (;;) {
    size_t dots = want.find("...", from);
    std::string part = want.substr(from, dots == std::string::npos ? std::string::npos : dots - from);
    size_t hit = line.find(part, pos);
    if (hit == std::string::npos) return false;
    pos = hit + part.size();
    if (dots == std::string::npos) return true;
    from = dots + 3;
  }
}

// Every line of expected appears in output, in order (each as part of one output line).
inline ::testing::AssertionResult HasLinesInOrder(const std::string& output, const std::string& expected) {
  auto got = Lines(output);
  size_t at = 0;
  for (auto& want : Lines(expected)) {
    if (want.empty()) continue;
    while (at < got.size() && !LineMatches(got[at], want)) ++at;
    if (at == got.size()) return ::testing::AssertionFailure() << "missing (or out of order): " << want;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace e2e

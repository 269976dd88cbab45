// The documents' commands and examples, run as a new user would paste them on a fresh clone. The
// commands, files and expected lines are read from the pages themselves (doc_blocks.h).
#include <gtest/gtest.h>

#include "doc_blocks.h"
#include "process.h"

namespace {

struct Doc {
  std::vector<e2e::DocBlock> blocks;
  std::string Text(const std::string& kind, const std::string& name) const { return e2e::DocText(blocks, kind, name); }
};

Doc ReadDoc(const std::string& relative) { return {e2e::DocBlocks(e2e::ReadFile(e2e::SourceDir() + "/" + relative))}; }

TEST(Docs, TheReadmeFirstRunPlaysTheDemoFromItsSourceTreeAndPacked) {
  Doc readme = ReadDoc("README.md");
  const std::string commands = readme.Text("run", "readme"), expected = readme.Text("output", "readme");
  ASSERT_NE(commands.find("--source data/demo-content"), std::string::npos) << commands;
  ASSERT_FALSE(expected.empty());

  auto r = e2e::RunShell(e2e::CloneLikeDir("readme"), commands);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // the demo ran from the source tree, then again on the packed data directory
  const size_t packed = r.out.find("orvan-pack: wrote ");
  ASSERT_NE(packed, std::string::npos) << r.out;
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out.substr(0, packed), expected)) << r.out;
  EXPECT_TRUE(e2e::HasLinesInOrder(r.out.substr(packed), expected)) << r.out;
  // simulation mode never asks for server information, even with a production configuration
  EXPECT_EQ(r.out.find("GetServerInfoState Enter!"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Can't Find ZipFile"), std::string::npos) << r.out;
}

}  // namespace

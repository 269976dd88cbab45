// Folders that packing builds, built again for a run from the source tree: the built files stand in
// the folder, a later run takes them from the cache unless the sources changed, an edit makes the
// folder build again, and a failed build says why its files are missing.
#include "engine/assets/source_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/assets/content_provider.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Joins the folder's ".part" files after the marker's text into "<folder>/joined.out"; a marker
// saying "fail" fails the build.
int builds = 0;
// Registered during static initialisation, so the builder is in the registry before a test runs.
// The name and the version "1" both go into the cache key.
const SourceFolderBuilderRegistration kJoin({"test join", "1", "join.marker",
                                             [](const std::string& name) { return name.ends_with(".part"); },
                                             [](const std::string& folder, std::map<std::string, std::string>& in,
                                                std::map<std::string, std::string>& out, std::string& error) {
                                               // Counts real runs of the build; on a cache hit
                                               // BuildSourceFolder returns before this callback, so
                                               // the count stays put.
                                               ++builds;
                                               if (in["join.marker"] == "fail") {
                                                 error = folder + "/join.marker: asks to fail";
                                                 return false;
                                               }
                                               std::string joined = in["join.marker"];
                                               // The map is walked in name order, so the output
                                               // does not depend on how the directory lists its
                                               // files. The marker is skipped because its text
                                               // already opens the string.
                                               for (auto& [name, bytes] : in)
                                                 if (name != "join.marker") joined += "|" + name + "=" + bytes;
                                               out[folder + "/joined.out"] = joined;
                                               return true;
                                             }});

// Gives each test its own source tree and save directory, so the build cache starts empty. The
// save directory is set through static calls and outlives the test, which is why the old one is
// put back.
class SourceBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    oldSave_ = Paths::SaveDir();
    Paths::SetSaveDir((save / "").string());
    builds = 0;
  }
  void TearDown() override { Paths::SetSaveDir(oldSave_); }

  void Write(const std::string& asset, const std::string& text) {
    fs::create_directories((src / asset).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // next call. An existing file is replaced, which is how the tests edit a source.
    std::ofstream(src / asset, std::ios::binary) << text;
  }
  // A failed read comes back as text with its cause, so a comparison that fails prints the reason.
  std::string Read(SourceTreeContent& c, const std::string& asset) {
    std::string why;
    auto bytes = c.Read(asset, nullptr, &why);
    return bytes ? *bytes : "unread: " + why;
  }

  ScopedTempDir src{"orvan-build-src"}, save{"orvan-build-save"};
  const std::string kJoined = "Assets/AssetPackage/ui/bag/joined.out";

 private:
  std::string oldSave_;
};

TEST_F(SourceBuild, BuiltFilesStandInTheFolderAndALaterRunTakesThemFromTheCache) {
  Write("Assets/AssetPackage/ui/bag/join.marker", "M");
  Write("Assets/AssetPackage/ui/bag/b.part", "2");
  Write("Assets/AssetPackage/ui/bag/a.part", "1");
  Write("Assets/AssetPackage/ui/bag/notes.txt", "not read");
  // The name ends in ".part", so the builder's filter would take it; only the leading dot keeps it
  // out of the inputs.
  Write("Assets/AssetPackage/ui/bag/.c.part", "hidden");
  Write("Assets/AssetPackage/ui/bag/joined.out", "a stale copy");
  Write("Assets/AssetPackage/ui/plain/a.part", "no marker here");
  ScopedLogCapture log;
  {
    SourceTreeContent run(src.path().string());
    EXPECT_TRUE(run.Lists(kJoined));
    // The marker's "M" comes first, then "|a.part=1" and "|b.part=2" by name, though b.part was
    // written earlier. The stale joined.out in the tree is not what is read.
    EXPECT_EQ(Read(run, kJoined), "M|a.part=1|b.part=2");
    EXPECT_FALSE(run.Lists("Assets/AssetPackage/ui/plain/joined.out"));
    EXPECT_TRUE(run.Lists("Assets/AssetPackage/ui/bag/notes.txt"));  // the tree's own files stay
    EXPECT_EQ(builds, 1);
  }
  EXPECT_TRUE(log->Contains("Assets/AssetPackage/ui/bag: built the test join as packing does"));
  EXPECT_TRUE(log->Contains(LogLevel::Warning, "ui/bag/joined.out: the test join of Assets/AssetPackage/ui/bag writes "
                                               "this file, which stands in its place here"));
  {
    // The first object is gone by now, so an unchanged build count means the result came from the
    // cache on disk.
    SourceTreeContent later(src.path().string());
    EXPECT_EQ(Read(later, kJoined), "M|a.part=1|b.part=2");
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(log->Contains("Assets/AssetPackage/ui/bag: the test join built from these sources before is used"));
  }
  // A changed source builds anew, also in a later run, and only that build stays in the cache.
  Write("Assets/AssetPackage/ui/bag/a.part", "1 edited");
  SourceTreeContent edited(src.path().string());
  EXPECT_EQ(Read(edited, kJoined), "M|a.part=1 edited|b.part=2");
  EXPECT_EQ(builds, 2);
  size_t entries = 0;
  // The cache has two levels: a folder per builder and source folder, and in it one per key of the
  // sources. The edit gave a new key, and the old entry is removed once the new one is in place.
  for (auto& place : fs::directory_iterator(save / "source-builds"))
    for (auto& e : fs::directory_iterator(place)) entries += e.is_directory() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST_F(SourceBuild, AnEditedSourceNamesTheBuiltFilesToReloadAndTheyBuildAgain) {
  Write("Assets/AssetPackage/ui/bag/join.marker", "M");
  Write("Assets/AssetPackage/ui/bag/a.part", "1");
  SourceTreeContent run(src.path().string());
  EXPECT_EQ(Read(run, kJoined), "M|a.part=1");
  // Unbuilt folders and other folders change only themselves.
  EXPECT_EQ(run.Changed("Assets/AssetPackage/ui/other/x.part"), std::vector<std::string>{"Assets/AssetPackage/ui/other/x.part"});

  Write("Assets/AssetPackage/ui/bag/a.part", "1 edited");
  // Order counts in this comparison: the edited source first, then the file built from it.
  EXPECT_EQ(run.Changed("Assets/AssetPackage/ui/bag/a.part"),
            (std::vector<std::string>{"Assets/AssetPackage/ui/bag/a.part", kJoined}));
  EXPECT_EQ(Read(run, kJoined), "M|a.part=1 edited");
  // A marker that appears later makes a folder built from then on.
  Write("Assets/AssetPackage/ui/new/a.part", "3");
  EXPECT_FALSE(run.Lists("Assets/AssetPackage/ui/new/joined.out"));
  Write("Assets/AssetPackage/ui/new/join.marker", "N");
  run.Changed("Assets/AssetPackage/ui/new/join.marker");
  EXPECT_EQ(Read(run, "Assets/AssetPackage/ui/new/joined.out"), "N|a.part=3");
}

TEST_F(SourceBuild, AFailedBuildSaysWhyItsFilesAreMissing) {
  Write("Assets/AssetPackage/ui/bag/join.marker", "fail");
  ScopedLogCapture log;
  SourceTreeContent run(src.path().string());
  EXPECT_FALSE(run.Lists(kJoined));
  EXPECT_TRUE(log->Contains(LogLevel::Error, "Assets/AssetPackage/ui/bag/join.marker: asks to fail"));
  run.LogUnlisted(kJoined);
  EXPECT_TRUE(log->Contains(LogLevel::Error, kJoined + " is not there, its folder could not be built: "
                                                       "Assets/AssetPackage/ui/bag/join.marker: asks to fail"));
  // The build fails before a staging folder is created, so the cache folder is either absent or
  // empty, and both pass.
  EXPECT_FALSE(fs::exists(save / "source-builds") && !fs::is_empty(save / "source-builds"));
}

}  // namespace
}  // namespace engine

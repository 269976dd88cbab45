/*
 * Exercises the preference store and the text parsers, the store against real SQLite files in a
 * temporary directory. Most store tests write through one PreferenceStore, let it go out of scope
 * and check through a second one on the same path, so the answers come from the file and not from
 * memory. The failure tests first prepare the path with plain bytes, a foreign table or an
 * exclusive lock, then look at the captured log and the directory as well as at the store. The
 * default-store test works on process-wide state and must release it again.
 */
#include "engine/store/preference_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/file_io.h"
#include "engine/core/log.h"
#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/store/text_value.h"

namespace fs = std::filesystem;
using engine::PreferenceStore;

namespace {

// Googletest builds a new fixture for each test, so no test sees another's files.
class PreferenceStoreTest : public ::testing::Test {
 protected:
  PreferenceStoreTest() : path_((tmp_ / PreferenceStore::kFileName).string()) {}

  static std::string ReadAll(const fs::path& p) {
    return engine::ReadWholeFile(p.string()).value_or("");
  }
  // Matches by prefix because the rest of the name varies with the time; rfind with position 0
  // only tests the beginning. Directory order is unspecified, so a caller that indexes the result
  // sorts it first.
  std::vector<fs::path> MovedAside() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("preferences.db.unreadable-", 0) == 0)
        out.push_back(e.path());
    return out;
  }

  // Must stay the first member: dir_ refers into it and path_ is built from it, and members are
  // initialised in order of declaration.
  engine::ScopedTempDir tmp_{"orvan-prefs"};
  const fs::path& dir_ = tmp_.path();
  std::string path_;
};

TEST_F(PreferenceStoreTest, SavedValuesSurviveReopenWithTheirTypes) {
  // Pasted into SQL text, this key would end the statement and drop the table; it has to come back
  // as an ordinary key.
  const std::string injection = "k'); DROP TABLE preferences; --";
  {
    PreferenceStore store(path_);
    ASSERT_TRUE(store.IsPersistent());
    store.SetString("name", "玩家一");
    // A text that looks like a number shows that the stored type is kept and not guessed from the
    // content.
    store.SetString("digits", "12");
    // Too large for 32 bits, so a narrowing anywhere on the way would show.
    store.SetInt("level", -9000000000LL);
    store.SetFloat("volume", 0.25);
    store.SetString(injection, "still a key");
    store.SetString("", "empty key");
    store.SetString("gone", "x");
    // Set and deleted between two saves: the later change must win.
    store.DeleteKey("gone");
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(store.HasUnsavedChanges());
  }
  PreferenceStore store(path_);
  EXPECT_EQ(store.GetString("name"), "玩家一");
  EXPECT_EQ(store.GetString("digits"), "12");
  EXPECT_EQ(store.GetInt("digits", 7), 7) << "a text is not an integer";
  EXPECT_EQ(store.GetInt("level"), -9000000000LL);
  // The mismatch in the other direction: an integer is not turned into text, the default is
  // returned.
  EXPECT_EQ(store.GetString("level", "dflt"), "dflt");
  EXPECT_DOUBLE_EQ(store.GetFloat("volume"), 0.25);
  EXPECT_EQ(store.GetString(injection), "still a key");
  EXPECT_EQ(store.GetString(""), "empty key");
  EXPECT_FALSE(store.HasKey("gone"));
  EXPECT_EQ(store.GetString("missing", "dflt"), "dflt");
}

TEST_F(PreferenceStoreTest, CrashLosesOnlyWhatWasNotSaved) {
  {
    PreferenceStore store(path_);
    store.SetString("saved", "1");
    store.SetString("overwritten", "old");
    ASSERT_TRUE(store.Save());
    // The three kinds of unsaved change follow: a new key, an overwritten one and a deleted one.
    // None may reach the file.
    store.SetString("unsaved", "2");
    store.SetString("overwritten", "new");
    store.DeleteKey("saved");
  }  // destroyed without Save, as a crash would leave it
  PreferenceStore store(path_);
  EXPECT_EQ(store.GetString("saved"), "1");
  EXPECT_EQ(store.GetString("overwritten"), "old");
  EXPECT_FALSE(store.HasKey("unsaved"));
}

TEST_F(PreferenceStoreTest, DeleteAllThenSetSavesOnlyTheNewKeys) {
  {
    PreferenceStore store(path_);
    store.SetString("a", "1");
    store.SetString("b", "2");
    ASSERT_TRUE(store.Save());
    // The clear has to take effect before "c" is written; in the other order the new key would be
    // lost too.
    store.DeleteAll();
    store.SetString("c", "3");
    store.OnQuit();
  }
  PreferenceStore store(path_);
  EXPECT_FALSE(store.HasKey("a"));
  EXPECT_FALSE(store.HasKey("b"));
  EXPECT_EQ(store.GetString("c"), "3");
}

TEST_F(PreferenceStoreTest, UnreadableFileIsMovedAsideNotDeleted) {
  const std::string garbage = "this is not an SQLite database, but it is the user's file\n";
  std::ofstream(path_, std::ios::binary) << garbage;
  // SQLite looks for a rollback journal under this name, so the stale one must leave together with
  // its database and not stay beside the fresh file.
  std::ofstream(path_ + "-journal", std::ios::binary) << "stale journal";

  // Installed before the store is built, because the constructor does the loading and logs the
  // errors.
  engine::ScopedLogCapture cap;
  {
    PreferenceStore store(path_);
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "PreferenceStore: cannot read " + path_));
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "moved " + path_ + " aside"));
    EXPECT_TRUE(store.IsPersistent());
    EXPECT_FALSE(store.HasKey("anything"));
    store.SetString("fresh", "yes");
    ASSERT_TRUE(store.Save());
  }
  auto aside = MovedAside();
  ASSERT_EQ(aside.size(), 2u) << "the file and its journal";
  // The checks below need the file first and its journal second.
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(ReadAll(aside[0]), garbage);
  EXPECT_EQ(ReadAll(aside[1]), "stale journal");
  EXPECT_EQ(PreferenceStore(path_).GetString("fresh"), "yes");
}

TEST_F(PreferenceStoreTest, StoreWithForeignSchemaIsMovedAside) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // A valid database with the expected table name but other columns, so opening alone does not
  // reveal the problem.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE preferences(id INTEGER)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  engine::ScopedLogCapture cap;
  PreferenceStore store(path_);
  EXPECT_EQ(MovedAside().size(), 1u);
  store.SetString("k", "v");
  EXPECT_TRUE(store.Save());
}

TEST_F(PreferenceStoreTest, LockedFileIsLeftAloneAndSaveKeepsChangesUntilItSucceeds) {
  {
    PreferenceStore store(path_);
    store.SetString("before", "1");
    ASSERT_TRUE(store.Save());
  }
  // Opened before the lock is taken, so that loading succeeds and only Save meets the lock.
  PreferenceStore store(path_);
  store.SetString("during", "2");

  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // EXCLUSIVE takes the lock at once; a plain BEGIN would wait for the first statement that needs
  // one.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    engine::ScopedLogCapture cap;
    EXPECT_FALSE(store.Save());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "PreferenceStore: saving " + path_));
    EXPECT_TRUE(store.HasUnsavedChanges());

    // A second process opening the same locked file must not move it aside.
    PreferenceStore blocked(path_);
    EXPECT_FALSE(blocked.IsPersistent());
    EXPECT_TRUE(cap->Contains(engine::LogLevel::Error, "is in use by another process"));
    EXPECT_TRUE(MovedAside().empty());
  }
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  // Nothing is set again here: "during" can only reach the file from the changes kept after the
  // failed save.
  EXPECT_TRUE(store.Save());
  PreferenceStore reopened(path_);
  EXPECT_EQ(reopened.GetString("before"), "1");
  EXPECT_EQ(reopened.GetString("during"), "2");
}

TEST_F(PreferenceStoreTest, DefaultStoreLivesInTheSaveDirectory) {
  // Comes before the first Default(), which takes its path from the save directory when it opens
  // the store.
  engine::Paths::SetSaveDir(dir_.string());
  PreferenceStore::Default().SetString("k", "v");
  EXPECT_TRUE(PreferenceStore::Default().Save());
  EXPECT_EQ(PreferenceStore::Default().Path(), path_);
  // Without the release the next read would be answered by the same object and prove nothing about
  // the file.
  PreferenceStore::ReleaseDefault();
  EXPECT_EQ(PreferenceStore::Default().GetString("k"), "v");
  PreferenceStore::ReleaseDefault();
}

TEST(TextValue, ParsesIntegersAndBooleansStrictly) {
  struct IntCase {
    const char* text;
    std::optional<int> want;
  };
  // The limits are tested on both sides: 2147483647 parses, 2147483648 overflows to nothing. The
  // minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
  for (const IntCase& c : std::initializer_list<IntCase>{
           {"12", 12}, {" -7\t", -7}, {"+5", 5}, {"2147483647", 2147483647},
           {"-2147483648", -2147483647 - 1}, {"2147483648", std::nullopt}, {"", std::nullopt},
           {"  ", std::nullopt}, {"1.0", std::nullopt}, {"12a", std::nullopt},
           {"+-1", std::nullopt}, {"- 1", std::nullopt}, {"0x10", std::nullopt}})
    EXPECT_EQ(engine::ParseInt32Text(c.text), c.want) << '"' << c.text << '"';

  struct BoolCase {
    const char* text;
    std::optional<bool> want;
  };
  for (const BoolCase& c : std::initializer_list<BoolCase>{
           {"True", true}, {"TRUE", true}, {" false\n", false}, {"FaLsE", false},
           {"1", std::nullopt}, {"yes", std::nullopt}, {"", std::nullopt}, {"truex", std::nullopt}})
    EXPECT_EQ(engine::ParseBoolText(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace

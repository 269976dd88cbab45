/*
 * Tests the settings cache against the real preference store, kept in a temporary save directory.
 * The fixture drops both the cache and the default store before and after each test, so no test
 * sees another's values. Calling Restart inside a test plays the part of a new run, which finds
 * only what was saved before it.
 */
#include "host/platform/user_record.h"

#include <gtest/gtest.h>

#include "engine/core/paths.h"
#include "engine/core/testing/scoped_temp_dir.h"
#include "engine/store/preference_store.h"

using engine::PreferenceStore;
using OrvanClient::UserRecord;

namespace {

class UserRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Paths::SetSaveDir(tmp_.path().string());
    // Comes after the save directory is set, so that no store opened earlier stays in use for the
    // test.
    Restart();
  }
  // GoogleTest calls this before it destroys the fixture, so the store is released while tmp_
  // still exists.
  void TearDown() override { Restart(); }
  // A new run: fresh cache, store reopened from its file (unsaved changes dropped).
  static void Restart() {
    UserRecord::DestroyInstance();
    PreferenceStore::ReleaseDefault();
  }

  engine::ScopedTempDir tmp_{"orvan-record"};
};

TEST_F(UserRecordTest, DefaultsFollowTheStoredText) {
  UserRecord& r = UserRecord::GetInstance();
  EXPECT_EQ(r.GetString("never", "dflt"), "") << "a missing key reads as the empty text";
  EXPECT_EQ(r.GetInt("never", 5), 5);
  EXPECT_TRUE(r.GetBool("never", true));

  r.SetBool("b", true);
  EXPECT_EQ(r.GetString("b", "x"), "True");
  EXPECT_TRUE(r.GetBool("b", false));
  r.SetBool("b", false);
  EXPECT_EQ(r.GetString("b", "x"), "False");
  EXPECT_FALSE(r.GetBool("b", true));

  r.SetInt("i", 12);
  EXPECT_EQ(r.GetString("i", ""), "12");
  EXPECT_EQ(r.GetInt("i", 0), 12);
  EXPECT_TRUE(r.GetBool("i", true)) << "12 is not a boolean";

  // The lowest 32-bit integer, written as a subtraction because 2147483648 does not fit an int.
  r.SetInt("neg", -2147483647 - 1);
  EXPECT_EQ(r.GetInt("neg", 0), -2147483647 - 1);

  // Spaces around the word and its letter case do not matter to the boolean parser, but the text
  // is no integer, so GetInt falls back to 3.
  r.SetString("s", " TRUE ");
  EXPECT_TRUE(r.GetBool("s", false));
  EXPECT_EQ(r.GetInt("s", 3), 3);
  r.SetString("s", "");
  EXPECT_EQ(r.GetInt("s", 4), 4);
}

TEST_F(UserRecordTest, ValuesPersistAsTextOnlyAfterASavePoint) {
  UserRecord::GetInstance().SetInt("level", 12);
  UserRecord::GetInstance().SetBool("IsDownloadAll", true);
  EXPECT_EQ(PreferenceStore::Default().GetString("level"), "12");
  EXPECT_EQ(PreferenceStore::Default().GetString("IsDownloadAll"), "True");
  EXPECT_TRUE(PreferenceStore::SaveDefault());
  // Written after the save point, so the restart loses it and the last check reads a missing key:
  // "" rather than "x".
  UserRecord::GetInstance().SetString("late", "unsaved");

  Restart();
  EXPECT_EQ(UserRecord::GetInstance().GetInt("level", 0), 12);
  EXPECT_TRUE(UserRecord::GetInstance().GetBool("IsDownloadAll", false));
  EXPECT_EQ(UserRecord::GetInstance().GetString("late", "x"), "");
}

TEST_F(UserRecordTest, CachedKeysIgnoreLaterDirectStoreWrites) {
  UserRecord& r = UserRecord::GetInstance();
  PreferenceStore::Default().SetString("k", "first");
  EXPECT_EQ(r.GetString("k", ""), "first");
  // The read above has cached "first", so this write stays hidden from r.
  PreferenceStore::Default().SetString("k", "second");
  EXPECT_EQ(r.GetString("k", ""), "first");
  r.SetString("k", "third");
  EXPECT_EQ(PreferenceStore::Default().GetString("k"), "third");
}

}  // namespace

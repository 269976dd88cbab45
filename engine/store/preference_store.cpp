/*
 * Keeps preferences in memory and writes them to an SQLite file on request. Open loads the whole
 * table into mValues, from which reads are answered; setters and deletions change mValues at once
 * and note the same change in mPending, which Save replays in one transaction. If the database
 * cannot be used, mDb stays null and the store works on in memory, with Save failing once there is
 * something to write. An unreadable file is moved aside rather than overwritten.
 */
#include "engine/store/preference_store.h"

#include <sqlite3.h>

#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/core/log.h"
#include "engine/core/paths.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Finalizes a statement on whichever path leaves its scope, so the early returns in Open and Save
// leave none behind.
struct StatementDeleter {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Gives null on failure; the reason stays on the connection, where callers read it.
Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  return Statement(stmt);
}

// The length is passed, so text may contain zero bytes, and SQLITE_TRANSIENT makes SQLite take its
// own copy.
bool BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  return sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_TRANSIENT) == SQLITE_OK;
}

bool BindValue(sqlite3_stmt* stmt, int index, const PreferenceStore::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return BindText(stmt, index, *text);
  if (const auto* integer = std::get_if<int64_t>(&value))
    return sqlite3_bind_int64(stmt, index, *integer) == SQLITE_OK;
  return sqlite3_bind_double(stmt, index, std::get<double>(value)) == SQLITE_OK;
}

// Local time to the second. Two calls within one second give the same text, which is why MoveAside
// also counts.
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

std::unique_ptr<PreferenceStore>& DefaultSlot() {
  static std::unique_ptr<PreferenceStore> store;
  return store;
}

// Outcome of opening the file.
enum class OpenResult { Ok, Busy, Unreadable };

// SQLite keeps the undo journal (or WAL) beside the file under these suffixes; they belong to the
// file and must move with it, or a fresh file at the same path would replay them.
constexpr const char* kSidecars[] = {"-journal", "-wal", "-shm"};

// A missing or empty file is a new store; anything else must start with the SQLite header.
bool LooksLikeStore(const std::string& path) {
  // With an error code these calls do not throw. A size that cannot be read comes back as the
  // largest value, not 0, so such a file still has to pass the header check.
  std::error_code ec;
  if (!fs::exists(path, ec) || fs::file_size(path, ec) == 0) return true;
  static constexpr char kHeader[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  char head[sizeof kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  // Also fails for a file shorter than 16 bytes, which therefore does not count as a store.
  if (!in.read(head, sizeof head)) return false;
  return std::equal(head, head + sizeof head, kHeader);
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : mPath(std::move(path)) { Open(); }

PreferenceStore::~PreferenceStore() { Close(); }

PreferenceStore& PreferenceStore::Default() {
  auto& slot = DefaultSlot();
  if (!slot) slot = std::make_unique<PreferenceStore>(Paths::Join(Paths::SaveDir(), kFileName));
  return *slot;
}

void PreferenceStore::ReleaseDefault() { DefaultSlot().reset(); }

// Does not create the store: if nobody has asked for it, there is nothing to save and the answer
// is true.
bool PreferenceStore::SaveDefault() {
  auto& slot = DefaultSlot();
  return slot ? slot->Save() : true;
}

void PreferenceStore::Close() {
  if (mDb) sqlite3_close_v2(mDb);
  // Null tells Save that there is no database, and lets Close run again from the destructor.
  mDb = nullptr;
}

void PreferenceStore::Open() {
  std::string error;
  OpenResult result = OpenResult::Ok;
  // Loads the file from scratch, and may run twice. It reports through `error` and `result`, and
  // writes `result` only on failure.
  auto attempt = [&] {
    mValues.clear();
    // Checked before SQLite sees the file: it would discard a journal it cannot make sense of.
    if (!LooksLikeStore(mPath)) {
      error = "not an SQLite database";
      result = OpenResult::Unreadable;
      return;
    }
    if (sqlite3_open_v2(mPath.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      // SQLite usually hands back a connection even when opening fails, to carry the message; Open
      // closes it afterwards.
      error = mDb ? sqlite3_errmsg(mDb) : "out of memory";
      result = OpenResult::Unreadable;
      return;
    }
    // Waits up to two seconds for another process's lock before a call gives up as busy.
    sqlite3_busy_timeout(mDb, 2000);
    // Busy is kept apart because a locked file may be perfectly good and must stay in place; only
    // Unreadable leads to MoveAside.
    auto fail = [&](int code) {
      error = sqlite3_errmsg(mDb);
      result = (code == SQLITE_BUSY || code == SQLITE_LOCKED) ? OpenResult::Busy
                                                              : OpenResult::Unreadable;
    };
    // Gives a single row "ok" for a sound file and otherwise rows describing problems, so the
    // first row decides.
    Statement check = Prepare(mDb, "PRAGMA quick_check");
    if (!check) return fail(sqlite3_errcode(mDb));
    int rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW) return fail(rc);
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    if (!verdict || std::string(verdict) != "ok") {
      error = std::string("integrity check failed: ") + (verdict ? verdict : "");
      result = OpenResult::Unreadable;
      return;
    }
    // A statement that has not been run to its end keeps its read transaction open, so it is
    // finished before the setting and the table are changed.
    check.reset();
    // The value column has no declared type, so SQLite keeps integers, floats and text as they
    // were bound, and they load back as the same alternative of Value.
    rc = sqlite3_exec(mDb,
                      "PRAGMA synchronous=FULL;"
                      "CREATE TABLE IF NOT EXISTS preferences(key TEXT PRIMARY KEY NOT NULL, value)",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return fail(rc);
    Statement select = Prepare(mDb, "SELECT key, value FROM preferences");
    if (!select) return fail(sqlite3_errcode(mDb));
    while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
      sqlite3_stmt* s = select.get();
      // The pointer may be null for an empty key, so "" with length 0 stands in. Taking the byte
      // count keeps zero bytes inside keys.
      const auto* keyBytes = static_cast<const char*>(sqlite3_column_blob(s, 0));
      const std::string key(keyBytes ? keyBytes : "", sqlite3_column_bytes(s, 0));
      switch (sqlite3_column_type(s, 1)) {
        case SQLITE_INTEGER:
          mValues[key] = static_cast<int64_t>(sqlite3_column_int64(s, 1));
          break;
        case SQLITE_FLOAT:
          mValues[key] = sqlite3_column_double(s, 1);
          break;
        // A NULL value leaves the key absent, so getters return their default.
        case SQLITE_NULL:
          break;
        default: {
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 1));
          mValues[key] = std::string(bytes ? bytes : "", sqlite3_column_bytes(s, 1));
        }
      }
    }
    // Anything but SQLITE_DONE means the table was read only in part, which counts as a failure;
    // the values loaded so far are then discarded.
    if (rc != SQLITE_DONE) return fail(rc);
  };

  attempt();
  if (result == OpenResult::Ok) return;
  // Closed before MoveAside, so that the file is not renamed under an open connection.
  Close();
  mValues.clear();
  if (result == OpenResult::Busy) {
    Log::Error("PreferenceStore: " + mPath + " is in use by another process (" + error +
               "); preferences of this run are kept in memory only");
    return;
  }
  std::error_code ec;
  // With no file there is nothing to move aside; creating it failed, for instance because its
  // folder is missing.
  if (!fs::exists(mPath, ec)) {
    Log::Error("PreferenceStore: cannot create " + mPath + " (" + error +
               "); preferences of this run are kept in memory only");
    return;
  }
  Log::Error("PreferenceStore: cannot read " + mPath + " (" + error + ")");
  MoveAside();
  // The file is still there, so moving it failed; a second attempt would meet the same file.
  if (fs::exists(mPath, ec)) {
    Log::Error("PreferenceStore: preferences of this run are kept in memory only");
    return;
  }
  // Reset by hand, as a successful attempt leaves the earlier failure standing.
  result = OpenResult::Ok;
  attempt();
  if (result != OpenResult::Ok) {
    Close();
    mValues.clear();
    Log::Error("PreferenceStore: cannot create " + mPath + " (" + error +
               "); preferences of this run are kept in memory only");
  }
}

void PreferenceStore::MoveAside() {
  const std::string base = mPath + ".unreadable-" + Timestamp();
  std::string target = base;
  std::error_code ec;
  // Names already taken are skipped: base, then base-2, base-3 and so on.
  for (int n = 2; fs::exists(target, ec); ++n) target = base + "-" + std::to_string(n);
  fs::rename(mPath, target, ec);
  if (ec) {
    Log::Error("PreferenceStore: could not move " + mPath + " aside: " + ec.message());
    return;
  }
  // Runs only after the main file has moved. The sidecars take its new name plus their suffix, so
  // SQLite still finds them beside it.
  for (const char* suffix : kSidecars) {
    const std::string sidecar = mPath + suffix;
    if (fs::exists(sidecar, ec)) fs::rename(sidecar, target + suffix, ec);
  }
  Log::Error("PreferenceStore: moved " + mPath + " aside to " + target +
             " and started with an empty store");
}

std::optional<PreferenceStore::Value> PreferenceStore::Get(const std::string& key) const {
  const auto it = mValues.find(key);
  if (it == mValues.end()) return std::nullopt;
  return it->second;
}

bool PreferenceStore::HasKey(const std::string& key) const { return mValues.count(key) != 0; }

std::string PreferenceStore::GetString(const std::string& key, const std::string& defaultValue) const {
  const auto it = mValues.find(key);
  if (it == mValues.end()) return defaultValue;
  const auto* text = std::get_if<std::string>(&it->second);
  return text ? *text : defaultValue;
}

int64_t PreferenceStore::GetInt(const std::string& key, int64_t defaultValue) const {
  const auto it = mValues.find(key);
  if (it == mValues.end()) return defaultValue;
  const auto* integer = std::get_if<int64_t>(&it->second);
  return integer ? *integer : defaultValue;
}

// The typed getters do not convert: after SetInt("a", 3), GetFloat("a", 1.0) returns 1.0.
double PreferenceStore::GetFloat(const std::string& key, double defaultValue) const {
  const auto it = mValues.find(key);
  if (it == mValues.end()) return defaultValue;
  const auto* real = std::get_if<double>(&it->second);
  return real ? *real : defaultValue;
}

// mPending holds one entry per key, so of several changes between saves only the last is written.
void PreferenceStore::Set(const std::string& key, Value value) {
  mValues[key] = value;
  mPending[key] = std::move(value);
}

void PreferenceStore::SetString(const std::string& key, const std::string& value) { Set(key, value); }
void PreferenceStore::SetInt(const std::string& key, int64_t value) { Set(key, value); }
void PreferenceStore::SetFloat(const std::string& key, double value) { Set(key, value); }

void PreferenceStore::DeleteKey(const std::string& key) {
  mValues.erase(key);
  // An empty optional stands for a deletion that Save must carry out in the file.
  mPending[key] = std::nullopt;
}

// Earlier pending changes are dropped, since clearing the table covers them; later ones are
// applied after it. Set a, DeleteAll, Set b ends with only b in the file.
void PreferenceStore::DeleteAll() {
  mValues.clear();
  mPending.clear();
  mPendingClearAll = true;
}

// With no unsaved changes this succeeds even without a database. On failure the pending changes
// are kept, so a later call tries them again.
bool PreferenceStore::Save() {
  if (!HasUnsavedChanges()) return true;
  if (!mDb) {
    Log::Error("PreferenceStore: preferences not saved, " + mPath + " could not be opened");
    return false;
  }
  auto failed = [&](const char* step) {
    // The message is read before the rollback, which would replace it.
    Log::Error(std::string("PreferenceStore: saving ") + mPath + " failed at " + step + ": " +
               sqlite3_errmsg(mDb));
    sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  };
  // IMMEDIATE takes the write lock at once, so a lock held elsewhere shows up here, with nothing
  // to roll back, and not halfway through the writes.
  if (sqlite3_exec(mDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Log::Error("PreferenceStore: saving " + mPath + " failed at begin: " + sqlite3_errmsg(mDb));
    return false;
  }
  if (mPendingClearAll &&
      sqlite3_exec(mDb, "DELETE FROM preferences", nullptr, nullptr, nullptr) != SQLITE_OK)
    return failed("delete all");
  Statement upsert = Prepare(mDb, "INSERT OR REPLACE INTO preferences(key, value) VALUES(?1, ?2)");
  Statement remove = Prepare(mDb, "DELETE FROM preferences WHERE key = ?1");
  if (!upsert || !remove) return failed("prepare");
  for (const auto& [key, value] : mPending) {
    sqlite3_stmt* stmt = value ? upsert.get() : remove.get();
    // The two statements are shared by all keys, and SQLite refuses new bindings on a statement
    // that has run until it is reset.
    sqlite3_reset(stmt);
    if (!BindText(stmt, 1, key) || (value && !BindValue(stmt, 2, *value)))
      return failed("bind");
    if (sqlite3_step(stmt) != SQLITE_DONE) return failed("write");
  }
  upsert.reset();
  remove.reset();
  if (sqlite3_exec(mDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return failed("commit");
  // Forgotten only once the commit has succeeded.
  mPending.clear();
  mPendingClearAll = false;
  return true;
}

}  // namespace engine

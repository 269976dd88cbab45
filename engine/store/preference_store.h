#pragma once
// Key-value preference store: text, integer and real values by key, kept in memory and written to
// an SQLite file in the writable data directory at save points only (pause, quit, explicit Save),
// each save one transaction. A crash loses what changed since the last save, never what was saved.
// A file that cannot be read as a store is moved aside under a timestamped name, never deleted.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

struct sqlite3;

namespace engine {

class PreferenceStore {
 public:
  using Value = std::variant<std::string, int64_t, double>;

  static constexpr const char* kFileName = "preferences.db";

  // Opens (or creates) the store file at path and loads every entry.
  explicit PreferenceStore(std::string path);
  // Closes without saving: unsaved changes are dropped, as in a crash.
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore&) = delete;
  PreferenceStore& operator=(const PreferenceStore&) = delete;

  // The run's store at Paths::SaveDir() + "/preferences.db", opened on first use.
  static PreferenceStore& Default();
  // Closes the run's store without saving; the next Default() opens it again.
  static void ReleaseDefault();
  // Save point of the application (pause, quit): saves the run's store when it was opened.
  static bool SaveDefault();

  // Getters answer defaultValue when the key is missing or holds another type.
  std::string GetString(const std::string& key, const std::string& defaultValue = "") const;
  int64_t GetInt(const std::string& key, int64_t defaultValue = 0) const;
  double GetFloat(const std::string& key, double defaultValue = 0.0) const;
  std::optional<Value> Get(const std::string& key) const;
  bool HasKey(const std::string& key) const;

  void SetString(const std::string& key, const std::string& value);
  void SetInt(const std::string& key, int64_t value);
  void SetFloat(const std::string& key, double value);
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Writes every change since the last save in one transaction. False (and the changes kept for
  // the next save) when the file cannot be written.
  bool Save();
  // Save points of the application.
  void OnPause() { Save(); }
  void OnQuit() { Save(); }

  bool HasUnsavedChanges() const { return !mPending.empty() || mPendingClearAll; }
  const std::string& Path() const { return mPath; }
  // False when the file could not be opened at all; the store then lives in memory only.
  bool IsPersistent() const { return mDb != nullptr; }

 private:
  void Open();
  bool OpenAndLoad();
  void MoveAside();
  void Close();
  void Set(const std::string& key, Value value);

  std::string mPath;
  sqlite3* mDb = nullptr;
  std::map<std::string, Value> mValues;
  // Changed keys since the last save; nullopt marks a deleted key.
  std::map<std::string, std::optional<Value>> mPending;
  bool mPendingClearAll = false;
};

}  // namespace engine

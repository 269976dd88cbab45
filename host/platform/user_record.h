#pragma once
// The scripts' small local settings (texts, integers, booleans by key), cached in memory and kept
// as text in the engine's preference store, which is saved at the application's save points.
// Main thread only.
#include <map>
#include <string>

#include "host/core/singleton.h"

namespace OrvanClient {

class UserRecord : public Singleton<UserRecord> {
 public:
  static UserRecord& GetInstance() { return Instance(); }

  // The preference store needs no opening or closing.
  void InitDB() {}
  void CloseDB() {}

  void SetString(const std::string& key, const std::string& value);
  // A key never stored reads as the empty text, not as defaultValue.
  std::string GetString(const std::string& key, const std::string& defaultValue);
  void SetInt(const std::string& key, int value);
  // defaultValue when the stored text is empty or not a 32-bit integer.
  int GetInt(const std::string& key, int defaultValue);
  void SetBool(const std::string& key, bool value);
  // defaultValue when the stored text is empty or not "true"/"false" in some letter case.
  bool GetBool(const std::string& key, bool defaultValue);

 private:
  friend class Singleton<UserRecord>;
  UserRecord() = default;

  const std::string& Read(const std::string& key);
  void Write(const std::string& key, const std::string& value);

  // Every key read or written during the run; later direct writes to the store are not seen.
  std::map<std::string, std::string> mRecordMap;
};

}  // namespace OrvanClient

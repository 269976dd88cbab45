/*
 * Serves typed settings from a map of texts that sits in front of the preference store. A getter
 * goes through Read, which fills the map from the store on a key's first use, and then parses the
 * text where needed; a setter turns its value into text and goes through Write, which updates map
 * and store together.
 */
#include "host/platform/user_record.h"

#include "engine/store/preference_store.h"
#include "engine/store/text_value.h"

namespace OrvanClient {

const std::string& UserRecord::Read(const std::string& key) {
  auto it = mRecordMap.find(key);
  if (it == mRecordMap.end())
    it = mRecordMap.emplace(key, engine::PreferenceStore::Default().GetString(key, "")).first;
  return it->second;
}

void UserRecord::Write(const std::string& key, const std::string& value) {
  mRecordMap[key] = value;
  engine::PreferenceStore::Default().SetString(key, value);
}

void UserRecord::SetString(const std::string& key, const std::string& value) { Write(key, value); }

std::string UserRecord::GetString(const std::string& key, const std::string& defaultValue) {
  // A read always caches a text (empty for a missing key), so the default is never reached.
  return Read(key);
}

void UserRecord::SetInt(const std::string& key, int value) { Write(key, std::to_string(value)); }

int UserRecord::GetInt(const std::string& key, int defaultValue) {
  // Parsed anew on each call: a stored "12" gives 12, while "" or "True" gives defaultValue.
  return engine::ParseInt32Text(Read(key)).value_or(defaultValue);
}

void UserRecord::SetBool(const std::string& key, bool value) { Write(key, engine::BoolText(value)); }

bool UserRecord::GetBool(const std::string& key, bool defaultValue) {
  return engine::ParseBoolText(Read(key)).value_or(defaultValue);
}

}  // namespace OrvanClient

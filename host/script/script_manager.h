#pragma once
// The script world's manager as the boot states see it. The Lua host behind it is built in its
// own step; until then this manager loads nothing, says so once in the log, and every call into
// the scripts returns false.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/core/singleton.h"

namespace OrvanClient {

using ScriptTable = std::map<std::string, std::string>;
// Arguments native code passes to script entry points.
using ScriptArg = std::variant<std::monostate, bool, int64_t, double, std::string, ScriptTable>;

class ScriptManager : public Singleton<ScriptManager> {
 public:
  static ScriptManager& GetInstance() { return Instance(); }
  ScriptManager() = default;

  virtual void Init();
  virtual void SetLoadScriptTickCallback(std::function<void(int)> func) { mTickCallback = std::move(func); }
  virtual bool IsLoadFinish() const { return false; }
  virtual void StartLoadScript();
  // Calls a function of the scripts' main table; false when the scripts are not loaded or the
  // function is missing.
  virtual bool CallFunction(const std::string& name, const std::vector<ScriptArg>& args = {});
  virtual void OnUpdate() {}
  virtual void StopGC() {}

 protected:
  std::function<void(int)> mTickCallback;
  bool mWarned = false;
};

}  // namespace OrvanClient

#pragma once
// The game connection manager as the boot states see it. Its WebSocket connections are built in
// their own step; until then Start says so in the log and Stop has nothing to close.
#include "host/core/singleton.h"

namespace OrvanClient {

class NetManager : public Singleton<NetManager> {
 public:
  static NetManager& GetInstance() { return Instance(); }
  NetManager() = default;
  virtual void Start();
  virtual void Stop();
  bool IsStarted() const { return mStarted; }

 protected:
  bool mStarted = false;
};

}  // namespace OrvanClient

#pragma once
#include <functional>

#include "host/core/singleton.h"

namespace OrvanClient {

// The mini-game platform bridge. On this build (as on Android) there is no mini-game platform:
// initialisation succeeds at once with code 200.
class WXForSDK : public Singleton<WXForSDK> {
 public:
  static WXForSDK& GetInstance() { return Instance(); }
  void Init(std::function<void(int)> callback);
};

}  // namespace OrvanClient

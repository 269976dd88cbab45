#include "host/platform/wx_for_sdk.h"

namespace OrvanClient {

void WXForSDK::Init(std::function<void(int)> callback) {
  if (callback) callback(200);
}

}  // namespace OrvanClient

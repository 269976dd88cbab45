#pragma once
// The host activity of a desktop run: answers the SDK and device methods the host calls by name
// with plain desktop values, so that boots and scripts run without the phone's native side.
namespace OrvanClient {

class DesktopActivity {
 public:
  // Registers the methods with the native bridge; a method already registered (a test's own,
  // say) is left as it is.
  static void Install();
};

}  // namespace OrvanClient

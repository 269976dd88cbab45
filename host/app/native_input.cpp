/*
 * Passes each line the feed delivers to the entry object's OnNativeMessage; with no checker, lines
 * starting with '#' go through too.
 */
#include "host/app/native_input.h"

#include "engine/core/application.h"
#include "host/app/entry_scene.h"

namespace OrvanClient {

bool NativeInput::Open(const std::string& source) {
  return feed_.Open(source, "native input", [](const std::string& line) {
    engine::Application::SendNativeMessage(kEntryObjectName, "OnNativeMessage", line);
  });
}

}  // namespace OrvanClient

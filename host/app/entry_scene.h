#pragma once
#include "host/app/orvan_client.h"

namespace OrvanClient {

// The native side addresses the entry object by this scene name.
inline constexpr const char* kEntryObjectName = "OrvanClient";

// Builds the first scene: the entry object with OrvanClient and its preload screen (background,
// status line, download bar track and fill, repair button, message box with its two buttons).
// Fields are set before the component wakes, as a loaded scene would have them.
OrvanClient* BuildEntryScene();

}  // namespace OrvanClient

#pragma once
// orvan api: the Lua API as registered, as text or as language-server stubs.
#include <string>

namespace OrvanClient {

// Prints the listing to standard output; with a directory, writes the stubs there instead.
int RunApi(const std::string& lualsDir);

}  // namespace OrvanClient

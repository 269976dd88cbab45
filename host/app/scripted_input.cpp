/*
 * Plugs input scripts into LineFeed with two functions: one parses a line and pushes its event,
 * the other parses it only to report whether it is well formed.
 */
#include "host/app/scripted_input.h"

#include "engine/input/input.h"
#include "engine/input/input_script.h"

namespace OrvanClient {

bool ScriptedInput::Open(const std::string& source) {
  return feed_.Open(
      source, "input",
      [](const std::string& line) {
        if (auto parsed = engine::ParseInputLine(line); parsed.event) engine::Input::Push(*parsed.event);
      },
      [](const std::string& line) {
        auto parsed = engine::ParseInputLine(line);
        return LineFeed::Check{parsed.event.has_value(), parsed.error};
      });
}

}  // namespace OrvanClient

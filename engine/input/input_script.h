#pragma once
// One line of a scripted input file as an input event:
//   down ID X Y | move ID X Y | up ID X Y   pointer ID (0 the mouse, touches from 1) at X, Y
//                                           (pixels, y from the bottom of the screen)
//   keydown NAME | keyup NAME               a key by name ("a", "space", "escape" ...)
//   text TEXT                               typed text: the rest of the line, UTF-8
//   focus on | focus off                    the window gains or loses focus
//   resize W H                              the screen becomes W x H pixels
// Blank lines and lines starting with '#' carry no event.
#include <optional>
#include <string>

#include "engine/input/input.h"

namespace engine {

struct ParsedInputLine {
  std::optional<InputEvent> event;  // empty for a blank or comment line
  std::string error;                // non-empty when the line is malformed
};

ParsedInputLine ParseInputLine(const std::string& line);

}  // namespace engine

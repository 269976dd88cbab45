/*
 * Translates one SDL event at a time into at most one input event, or into a request to quit or
 * pause. Mouse positions pass through X and Y, which scale by the sizes last given to SetSize;
 * finger positions scale by the drawable size alone. Between events the translator remembers the
 * mouse position, for wheel events, and which pointer id each pressed finger holds. SetSize
 * belongs before the first event, since the sizes start at 1.
 */
#include "engine/window/sdl_input.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/window/sdl_api.h"

namespace engine {

void SdlInputTranslator::SetSize(int windowWidth, int windowHeight, int drawableWidth, int drawableHeight) {
  // At least 1, because X and Y divide by the window size.
  winW_ = std::max(windowWidth, 1), winH_ = std::max(windowHeight, 1);
  drawW_ = std::max(drawableWidth, 1), drawH_ = std::max(drawableHeight, 1);
}

float SdlInputTranslator::X(float windowX) const { return windowX * float(drawW_) / float(winW_); }

// The pixel row under a point, counted from the bottom: the top row is drawH - 1.
float SdlInputTranslator::Y(float windowY) const { return float(drawH_) - 1 - windowY * float(drawH_) / float(winH_); }

std::string SdlInputTranslator::KeyName(SDL_Keycode key) {
  // Without the library the name is empty, and Translate then drops the key event.
  const sdl::Api* api = sdl::Load();
  std::string name = api ? api->GetKeyName(key) : "";
  // The cast is needed because tolower is undefined for negative char values, which the bytes of
  // non-ASCII names can be.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

int SdlInputTranslator::TouchId(SDL_FingerID finger, bool press) {
  auto it = fingers_.find(finger);
  // A finger already known keeps its id through its moves and release.
  if (it != fingers_.end()) return it->second;
  if (!press) return -1;  // a finger that went down before the window saw it
  // With ids 1 and 3 held, the search stops at 2.
  int id = 1;
  while (std::any_of(fingers_.begin(), fingers_.end(), [&](const auto& f) { return f.second == id; })) ++id;
  fingers_[finger] = id;
  return id;
}

void SdlInputTranslator::Translate(const SDL_Event& e, std::vector<InputEvent>* out, Requests* req) {
  InputEvent ev;
  switch (e.type) {
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) return;
      ev.type = InputEventType::PointerMove;
      // Kept for wheel events, which take their position from here.
      ev.x = mouseX_ = X(float(e.motion.x));
      ev.y = mouseY_ = Y(float(e.motion.y));
      out->push_back(ev);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
      ev.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEventType::PointerDown : InputEventType::PointerUp;
      ev.x = mouseX_ = X(float(e.button.x));
      ev.y = mouseY_ = Y(float(e.button.y));
      out->push_back(ev);
      return;
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return;
      // Undoes the reversed direction of a flipped wheel, so that the sign means the same either
      // way.
      float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
      ev.type = InputEventType::Scroll;
      ev.scrollX = flip * e.wheel.preciseX;
      ev.scrollY = flip * e.wheel.preciseY;
      ev.x = mouseX_, ev.y = mouseY_;
      out->push_back(ev);
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      int id = TouchId(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
      if (id < 0) return;
      ev.type = e.type == SDL_FINGERDOWN   ? InputEventType::PointerDown
                : e.type == SDL_FINGERUP ? InputEventType::PointerUp
                                         : InputEventType::PointerMove;
      ev.pointerId = id;
      // Touch positions are fractions of the window.
      ev.x = e.tfinger.x * float(drawW_);
      // In a drawable 100 pixels high, 0.25 down from the top gives 75.
      ev.y = float(drawH_) - e.tfinger.y * float(drawH_);
      // Erased only after the id went into ev, so the release still names its pointer and a later
      // press can take the id.
      if (e.type == SDL_FINGERUP) fingers_.erase(e.tfinger.fingerId);
      out->push_back(ev);
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.type = e.type == SDL_KEYDOWN ? InputEventType::KeyDown : InputEventType::KeyUp;
      ev.key = KeyName(e.key.keysym.sym);
      if (ev.key.empty()) return;  // a key SDL has no name for
      out->push_back(ev);
      return;
    case SDL_TEXTINPUT:
      ev.type = InputEventType::Text;
      ev.text = e.text.text;
      if (!ev.text.empty()) out->push_back(ev);
      return;
    case SDL_QUIT:
      req->quit = true;
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
          ev.type = InputEventType::Focus;
          ev.focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
          out->push_back(ev);
          return;
        case SDL_WINDOWEVENT_MINIMIZED: req->paused = 1; return;
        case SDL_WINDOWEVENT_RESTORED: req->paused = 0; return;
        case SDL_WINDOWEVENT_CLOSE: req->quit = true; return;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          // The event gives points; the drawable keeps its pixels per point.
          float sx = float(drawW_) / float(winW_), sy = float(drawH_) / float(winH_);
          // Adding 0.5 before the cut to int rounds to the nearest pixel; at 2 pixels per point,
          // 300 points give 600.
          SetSize(e.window.data1, e.window.data2, int(float(e.window.data1) * sx + 0.5f), int(float(e.window.data2) * sy + 0.5f));
          ev.type = InputEventType::Resize;
          ev.width = drawW_, ev.height = drawH_;
          out->push_back(ev);
          return;
        }
        default: return;
      }
    default: return;
  }
}

}  // namespace engine

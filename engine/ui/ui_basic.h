#pragma once
// The first UI components: images, text labels and buttons. Layout, canvas and drawing come with
// the UI toolkit; these hold the state that code reads and writes.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/render/texture.h"

namespace engine {

class Graphic : public Behaviour {
  ORVAN_TYPE(Graphic)
 public:
  Color color = Color::white();
  bool raycastTarget = true;
};

class Image : public Graphic {
  ORVAN_TYPE(Image)
 public:
  enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
  std::shared_ptr<Sprite> sprite;
  Type type = Type::Simple;
  float fillAmount = 1;  // 0..1, clamped when set through SetFillAmount
  void SetFillAmount(float v);
  float GetFillAmount() const { return fillAmount; }
};

class Text : public Graphic {
  ORVAN_TYPE(Text)
 public:
  std::string text;
  int fontSize = 14;
  bool supportRichText = true;
};

// Click listeners by id, so that a caller can remove what it added.
class ClickEvent {
 public:
  int AddListener(std::function<void()> fn);
  void RemoveListener(int id);
  void RemoveAllListeners();
  void Invoke();
  size_t count() const { return listeners_.size(); }

 private:
  std::map<int, std::function<void()>> listeners_;
  int next_ = 1;
};

class Button : public Behaviour {
  ORVAN_TYPE(Button)
 public:
  bool interactable = true;
  ClickEvent onClick;
  // A click as the event system delivers it: ignored when not interactable or not active.
  void Click();
};

}  // namespace engine

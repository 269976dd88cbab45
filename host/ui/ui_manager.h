#pragma once
// The UI manager as the boot sees it: the UI root and its camera. Canvas scaling and screen
// adaptation are built in their own step; until then Start says so in the log.
#include "engine/core/scene_object.h"
#include "engine/render/camera.h"
#include "host/core/singleton.h"

namespace OrvanClient {

class UIManager : public Singleton<UIManager> {
 public:
  static UIManager& GetInstance() { return Instance(); }
  UIManager() = default;
  virtual void Start();
  // Re-adapts when the screen size changed; nothing before Start.
  virtual void Update();
  bool IsStarted() const { return mStarted; }
  engine::Camera* GetUICamera() const { return mUICamera.get(); }
  engine::SceneObject* GetUIRoot() const { return mUIRoot.get(); }

 protected:
  bool mStarted = false;
  int mLastWidth = 0, mLastHeight = 0;
  engine::Ref<engine::SceneObject> mUIRoot;
  engine::Ref<engine::Camera> mUICamera;
};

}  // namespace OrvanClient

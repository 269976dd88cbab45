#include "host/ui/ui_manager.h"

#include "engine/core/application.h"
#include "engine/core/log.h"

namespace OrvanClient {

void UIManager::Start() {
  if (mStarted) return;
  mStarted = true;
  auto* root = engine::SceneObject::Create("UIRoot");
  engine::SceneManager::DontDestroyOnLoad(root);
  auto* camObj = engine::SceneObject::Create("UICamera");
  camObj->node()->SetParent(root->node(), false);
  auto* cam = camObj->AddComponent<engine::Camera>();
  cam->clearFlags = engine::Camera::ClearFlags::SolidColor;
  cam->orthographic = true;
  cam->depth = 10;
  mUIRoot = engine::Ref<engine::SceneObject>(root);
  mUICamera = engine::Ref<engine::Camera>(cam);
  mLastWidth = engine::Application::screenWidth();
  mLastHeight = engine::Application::screenHeight();
  engine::Log::Warning("UIManager: this build has no canvas scaling or screen adaptation yet");
}

void UIManager::Update() {
  if (!mStarted) return;
  int w = engine::Application::screenWidth(), h = engine::Application::screenHeight();
  if (w == mLastWidth && h == mLastHeight) return;
  mLastWidth = w;
  mLastHeight = h;
  engine::Log::Info("UIManager: screen size now " + std::to_string(w) + "x" + std::to_string(h));
}

}  // namespace OrvanClient

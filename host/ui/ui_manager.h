#pragma once
// The UI manager: builds once, at boot, the frame every screen is shown in (the orthographic UI
// camera "_UICamera", the root canvas "_UIRoot" scaling the reference resolution to the screen,
// the event system "_EventSystem" and an empty copy of the root canvas, "_UIRootCopy"),
// instantiates layouts from their descriptors, parents screens under a root, reports the UI size
// and scale factor, and keeps registered canvas scalers matched to the screen's aspect.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "engine/render/camera.h"
#include "host/core/singleton.h"

namespace engine {
class CanvasScaler;
class RectNode;
}  // namespace engine

namespace OrvanClient {

class UIPrefabDesc;

class UIManager : public Singleton<UIManager> {
 public:
  static UIManager& GetInstance() { return Instance(); }
  UIManager() = default;

  // The reference resolution: (1920, 960) until Start, which makes it (1334, 750) when the
  // client configuration "isUsePhone" is true (the default). Scripts read and write it.
  static engine::Vector2 ResolutionSize;
  static constexpr int kUILayer = 5;  // the engine layer named "UI"

  // Builds the frame; once per process.
  void Start();
  // Re-adapts the registered scalers when the screen size changed; nothing before Start.
  void Update();

  engine::SceneObject* GetRoot() const { return mUIRoot.get(); }
  engine::Camera* GetCamera() const { return mCamera.get(); }
  engine::Node* GetUIRootNode() const { return mUIRootTrans.get(); }
  engine::Node* GetCopyUIRootNode() const { return mCopyUIRootTrans.get(); }
  bool IsStarted() const { return mStart; }

  // A new instance of the layout `assetName` ("initloadingpanel_desc") with its sprites, or null
  // (with `desc` empty when the asset manager has no such descriptor).
  engine::Node* CreateLayout(const std::string& assetName, std::shared_ptr<UIPrefabDesc>& desc);
  // Parents `t` under `root` keeping its local placement; a canvas on `t` sorts on its own and
  // draws with the UI camera.
  void AddToRoot(engine::Node* t, engine::Node* root);
  void AddToUIRoot(engine::Node* t) { AddToRoot(t, mUIRootTrans.get()); }
  void GetFullScreenUISize(float& width, float& height) const {
    width = mUISize.x;
    height = mUISize.y;
  }
  void GetUIScaleFactor(float& factor) const { factor = mScaleFactor; }
  void SetUICamBackgroundColor(engine::Color c);
  // Registers the canvas scaler of `uiRoot`'s object (once); it follows the screen from the next
  // size change on. Without a scaler: nothing.
  void AddUIRoot(engine::Node* uiRoot);

  float matchWidthOrHeight() const { return _matchWidthOrHeight; }
  const std::vector<engine::Ref<engine::CanvasScaler>>& registeredScalers() const { return _list; }

 private:
  void CreateUICamera(engine::SceneObject* obj);
  void AdapterUI();

  engine::Ref<engine::SceneObject> mUIRoot;
  engine::Ref<engine::Node> mUIRootTrans;
  engine::Ref<engine::Node> mCopyUIRootTrans;
  engine::Ref<engine::Camera> mCamera;
  float mScaleFactor = 1;
  engine::Vector2 mUISize;
  bool mStart = false;
  std::vector<engine::Ref<engine::CanvasScaler>> _list;
  float _factor = 0;
  int32_t _screenW = 0, _screenH = 0;
  float _matchWidthOrHeight = 1;
};

}  // namespace OrvanClient

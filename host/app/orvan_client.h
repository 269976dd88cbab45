#pragma once
// The entry component: created with the first scene, it wires the preload screen, reads the
// configuration, sends the first report and half a second later starts the application delegate,
// to which it then hands every frame and application event.
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "engine/ui/button.h"

namespace OrvanClient {

class OrvanClient : public engine::Behaviour {
  ORVAN_TYPE(OrvanClient)
 public:
  bool DepotLogger = false;
  engine::Ref<engine::SceneObject> PreLoadView;
  engine::Ref<engine::Image> bgView;
  engine::Ref<engine::Image> PreLoadViewScroll;
  engine::Ref<engine::Image> PreLoadViewScrollBar;
  engine::Ref<engine::Button> RepairBtn;
  engine::Ref<engine::SceneObject> MessageBox;
  engine::Ref<engine::Button> MessageBoxBtn;
  engine::Ref<engine::Button> CloseMessageBoxBtn;
  engine::Ref<engine::Text> descTxt;

  static inline OrvanClient* m_instance = nullptr;
  static OrvanClient* GetInstsance() { return m_instance; }

  void InitInterface();
  void InitConfig();
  void StartApplication();
  void InitPreloadView();
  void SetLoadingText(const std::string& msg);
  void RemovePreloadView();
  void OnNativeMessage(const std::string& msg);

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnApplicationPause(bool pauseStatus) override;
  void OnApplicationFocus(bool hasFocus) override;
  void OnApplicationQuit() override;
  void OnDestroy() override;
};

}  // namespace OrvanClient

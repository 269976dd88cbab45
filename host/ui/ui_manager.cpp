/*
 * Builds the UI frame and then keeps canvas scalers in step with the screen. Start works in a
 * fixed order: camera, root canvas that draws with it, canvas sizing so that AdaptationMgr can
 * read the result, event system, and last a copy of the still empty root. It then remembers the
 * screen size and sets mStart, which lets Update compare sizes and pass a change to AdapterUI.
 * AdapterUI writes only to the scalers in _list, which AddUIRoot fills. Layouts are made by
 * CreateLayout and receive their parent and camera in AddToRoot.
 */
#include "host/ui/ui_manager.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/core/instantiate.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_node.h"
#include "host/assets/depot_manager.h"
#include "host/assets/ui_desc.h"
#include "host/platform/game_config.h"
#include "host/ui/adaptation_mgr.h"

namespace OrvanClient {

engine::Vector2 UIManager::ResolutionSize{1920, 960};

namespace {

// A component by its script name, for the classes of the UI event system: the frame is built
// whatever of them this build has, and says what it lacks.
engine::Component* AddByName(engine::SceneObject* obj, const char* typeName) {
  if (const engine::TypeInfo* t = engine::TypeRegistry::Find(typeName)) return obj->AddComponent(*t);
  engine::Log::Warning(std::string("UIManager: this build has no ") + typeName + "; " + obj->name() + " goes without it");
  return nullptr;
}

}  // namespace

void UIManager::CreateUICamera(engine::SceneObject* obj) {
  auto* cam = obj->AddComponent<engine::Camera>();
  cam->clearFlags = engine::Camera::ClearFlags::SolidColor;
  cam->cullingMask = 1 << kUILayer;
  cam->nearClipPlane = 0.1f;
  // Has to lie beyond the canvas plane, which Start puts at a distance of 1000, or the UI would be
  // clipped away.
  cam->farClipPlane = 1010;
  cam->orthographic = true;
  cam->orthographicSize = 3.75f;
  cam->depth = 100;
  obj->node()->SetPosition({0, 0, -10000});
  cam->backgroundColor = engine::Color(1, 1, 1, 1);
  mCamera = cam;
}

void UIManager::Start() {
  const float w = static_cast<float>(engine::Application::screenWidth());
  const float h = static_cast<float>(engine::Application::screenHeight());
  // Must come before rx and ry are read. With the setting false, ResolutionSize keeps what it
  // holds, including a value a script wrote earlier.
  if (GameConfig::GetClientConfigBool("isUsePhone", true)) ResolutionSize = {1334, 750};
  const float rx = ResolutionSize.x, ry = ResolutionSize.y;

  auto* camObj = engine::SceneObject::Create("_UICamera");
  CreateUICamera(camObj);
  engine::SceneManager::DontDestroyOnLoad(camObj);

  auto* root = engine::SceneObject::Create("_UIRoot", engine::RectNode::StaticType());
  root->layer = kUILayer;
  engine::SceneManager::DontDestroyOnLoad(root);
  auto* canvas = root->AddComponent<engine::Canvas>();
  canvas->SetRenderMode(engine::Canvas::RenderMode::ScreenSpaceCamera);
  canvas->worldCamera = mCamera.get();
  canvas->planeDistance = 1000;
  auto* scaler = root->AddComponent<engine::CanvasScaler>();
  scaler->uiScaleMode = engine::CanvasScaler::ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {rx, ry};
  // 1 matches the height, for a screen wider than the reference: 2400 x 1080 against 1334 x 750
  // compares 1.44 with 1.80 and gives 1. Equal ratios give 0.
  scaler->matchWidthOrHeight = h / ry < w / rx ? 1.f : 0.f;
  mUIRoot = root;
  mUIRootTrans = root->node();
  root->node()->SetLocalPosition({0, 0, 0});
  // The canvas takes the screen's size (in reference units) now rather than at the frame's
  // canvas rebuild, so that the adaptation below reads it.
  scaler->Handle();
  engine::Canvas::ForceUpdateCanvases();
  AdaptationMgr::GetInstance().initUICanvasWH(static_cast<engine::RectNode*>(root->node()), rx, ry);
  // Applied once more because the adaptation can change the match value: at exactly 1334 x 750 the
  // rule above gives 0 and the adaptation leaves 1.
  scaler->Handle();

  auto* events = engine::SceneObject::Create("_EventSystem");
  AddByName(events, "Engine.EventSystems.EventSystem");
  AddByName(events, "Engine.EventSystems.StandaloneInputModule");
  engine::SceneManager::DontDestroyOnLoad(events);

  // Below 1 only on a screen narrower than the reference: 1024 x 768 gives 768000 / 1024512, about
  // 0.75.
  mScaleFactor = w / h < rx / ry ? (w * ry) / (rx * h) : 1.f;
  // One side keeps its reference length and the other follows the screen: 2400 x 1080 gives
  // 1666.67 x 750, 1024 x 768 gives 1334 x 1000.5.
  mUISize = h / ry < w / rx ? engine::Vector2{w / h * ry, ry} : engine::Vector2{rx, h / w * rx};

  // Copied before any screen is parented to the root, so the copy has no children, and after the
  // camera is set, so its canvas uses the same one.
  auto* copy = engine::Instantiate(root, nullptr, false);
  copy->SetName("_UIRootCopy");
  engine::SceneManager::DontDestroyOnLoad(copy);
  mCopyUIRootTrans = copy->node();

  _screenW = static_cast<int32_t>(w);
  _screenH = static_cast<int32_t>(h);
  // The reference aspect is fixed here; a later write to ResolutionSize does not reach AdapterUI.
  _factor = rx / ry;
  mStart = true;
  _matchWidthOrHeight = scaler->matchWidthOrHeight;
}

void UIManager::Update() {
  if (!mStart) return;
  const int32_t w = engine::Application::screenWidth(), h = engine::Application::screenHeight();
  if (w == _screenW && h == _screenH) return;
  _screenW = w;
  _screenH = h;
  AdapterUI();
}

void UIManager::AdapterUI() {
  _matchWidthOrHeight = _factor < static_cast<float>(_screenW) / static_cast<float>(_screenH) ? 1.f : 0.f;
  // An entry whose scaler no longer exists yields null and is passed over; it stays in the list.
  for (auto& s : _list)
    if (auto* scaler = s.get()) scaler->matchWidthOrHeight = _matchWidthOrHeight;
}

engine::Node* UIManager::CreateLayout(const std::string& assetName, std::shared_ptr<UIPrefabDesc>& desc) {
  desc = DepotManager::GetInstance().GetUIPrefabDesc(assetName, true);
  if (!desc) return nullptr;
  desc->Init();
  // desc is already set at this point, so a caller has to test the returned node and not the
  // descriptor.
  return desc->CreateUIObj();
}

void UIManager::AddToRoot(engine::Node* t, engine::Node* root) {
  if (!t) return;
  t->SetParent(root, false);
  if (auto* canvas = t->sceneObject()->GetComponent<engine::Canvas>()) {
    canvas->overrideSorting = true;
    canvas->worldCamera = mCamera.get();
  }
}

void UIManager::SetUICamBackgroundColor(engine::Color c) {
  if (auto* cam = mCamera.get()) cam->backgroundColor = c;
}

void UIManager::AddUIRoot(engine::Node* uiRoot) {
  // A null node and an object without a scaler leave by the same exit.
  auto* scaler = uiRoot ? uiRoot->sceneObject()->GetComponent<engine::CanvasScaler>() : nullptr;
  if (!scaler) return;
  if (std::any_of(_list.begin(), _list.end(), [&](const auto& s) { return s.get() == scaler; })) return;
  _list.emplace_back(scaler);
}

}  // namespace OrvanClient

/*
 * Builds the boot screens from layout descriptors and drives what they show. Each view follows one
 * path: CreateLayout stores the descriptor and the root instance, GetUIObj resolves an object name
 * through them, and DestroyLayout drops the instance. The open flag is set before the layout is
 * made, so a view whose layout failed still counts as open and its setters find no objects to
 * change. The loading view additionally caches components and sizes while opening, and its
 * progress setter depends on them.
 */
#include "host/app/init_module.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/core/log.h"
#include "engine/render/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_node.h"
#include "engine/ui/text.h"
#include "host/app/orvan_client.h"
#include "host/assets/depot_manager.h"
#include "host/assets/ui_desc.h"
#include "host/core/app_interface.h"
#include "host/platform/game_config.h"
#include "host/script/transform_extensions.h"
#include "host/ui/ui_manager.h"

namespace OrvanClient {
namespace {

// The node operations take a node; an object the layout lacks is skipped.
void SetVisible(engine::Node* n, bool visible) {
  if (n) TransformExtensions::SetVisible(n, visible);
}
void SetText(engine::Node* n, const std::string& text) {
  if (n) TransformExtensions::SetText(n, text);
}

// A null node gives null, so the result of GetUIObj can be passed straight in and only the
// component needs a check.
template <typename T>
T* ComponentOf(engine::Node* n) {
  return n ? n->sceneObject()->GetComponent<T>() : nullptr;
}

}  // namespace

// ---------------- a layout under the UI root ----------------

bool InitLayoutView::CreateLayout(const std::string& name) {
  std::shared_ptr<UIPrefabDesc> desc;
  auto& ui = UIManager::GetInstance();
  engine::Node* root = ui.CreateLayout(name, desc);
  // Stored before the root is checked. On failure mRootTransform is left untouched, so a view that
  // had no layout still gets null from GetUIObj.
  mUIPrefabDesc = desc;
  if (!root) {
    engine::Log::Error("InitModule: the layout " + name + " cannot be made; the view opens without contents");
    return false;
  }
  ui.AddToUIRoot(root);
  mRootTransform = root;
  return true;
}

void InitLayoutView::DestroyLayout() {
  // The layout disappears only at the end of the frame, so the reference is cleared right away to
  // make lookups fail from here on. Without a layout this does nothing, which lets views close
  // twice.
  if (engine::Node* root = mRootTransform.get()) engine::Object::Destroy(root->sceneObject());
  mRootTransform = nullptr;
}

engine::Node* InitLayoutView::GetUIObj(const std::string& name) const {
  engine::Node* root = mRootTransform.get();
  if (!root || !mUIPrefabDesc) return nullptr;
  auto path = mUIPrefabDesc->GetTransformPath(name);
  if (!path) {
    engine::Log::Error("InitModule: the layout " + mLayoutDescName + " names no object " + name);
    return nullptr;
  }
  // An empty path stands for the layout's own root, so callers that hide objects may be handed the
  // root itself.
  if (path->empty()) return root;
  engine::Node* n = root->Find(*path);
  if (!n) engine::Log::Error("InitModule: the layout " + mLayoutDescName + " has no object at " + *path + " (" + name + ")");
  return n;
}

// ---------------- InitLoadingView ----------------

void InitLoadingView::OpenView() {
  if (mIsOpen) return;
  mIsOpen = true;
  if (auto* client = OrvanClient::GetInstsance())
    if (auto* pre = client->PreLoadView.get()) pre->SetActive(false);
  // The view stays open without contents: no cached components or sizes exist, and the setters
  // skip what they cannot find.
  if (!CreateLayout(mLayoutDescName)) return;
  InitUI();
  SetVisible(GetUIObj("bgGray"), false);
  auto& depot = DepotManager::GetInstance();
  // The picture outlives CloseView, so a later opening skips the load. With picIndex 1 the path is
  // "outpic/loading1/loading1.jpg".
  if (!mTex2D) {
    picIndex = 1;
    const std::string n = std::to_string(picIndex);
    mTex2D = depot.GetTexture2D("outpic/loading" + n + "/loading" + n + ".jpg");
  }
  // InitUI has just pointed this at the new layout's image, so the sprite must be set on every
  // opening, even when the picture was cached.
  engine::Image* bg = _bgBarFg.get();
  if (mTex2D && bg) {
    bg->SetSprite(engine::Sprite::Create(mTex2D, {0, 0, float(mTex2D->width), float(mTex2D->height)}, {0, 0}));
    bg->SetMaterial(depot.GetMaterial(kMaterial));
  }
}

void InitLoadingView::InitUI() {
  engine::Node* bg = GetUIObj("bg");
  _bgBarFg = ComponentOf<engine::Image>(bg);
  if (auto* image = _bgBarFg.get()) {
    image->SetType(engine::Image::Type::Filled);
    image->SetFillMethod(engine::Image::FillMethod::Horizontal);
    image->SetFillOrigin(static_cast<int>(engine::Image::OriginHorizontal::Left));
    image->SetFillAmount(1);
  }
  engine::Node* slider = GetUIObj("slider");
  engine::Node* sliderBg = GetUIObj("sliderBg");
  _slider = ComponentOf<engine::Image>(slider);
  _sliderBg = ComponentOf<engine::Image>(sliderBg);
  for (auto* image : {_slider.get(), _sliderBg.get()})
    if (image) image->SetType(engine::Image::Type::Sliced);
  // The bar stays hidden until SetLoadingText decides whether it may be seen.
  SetSliderVisible(false);
  SetText(GetUIObj("progressLabel"), "");
  sliderRectTrans = dynamic_cast<engine::RectNode*>(slider);
  if (auto* r = sliderRectTrans.get()) {
    // The bar grows to the right from where its left edge is laid out.
    sliderSize = {r->rect().width, r->rect().height};
    // The half-width shift fits a bar laid out around its middle: one 900 wide at x 0 moves to x
    // -450 and keeps its left edge. Later width changes then move only the right edge.
    TransformExtensions::SetPivot(r, 0, 0.5f);
    engine::Vector2 p = r->anchoredPosition();
    r->SetAnchoredPosition({p.x - sliderSize.x / 2, p.y});
  }
  // The track's width, not the bar's own, is what SetLoadingPercent scales.
  if (auto* r = dynamic_cast<engine::RectNode*>(sliderBg)) sliderBgSize = {r->rect().width, r->rect().height};
}

void InitLoadingView::CloseView() {
  if (!mIsOpen) return;
  mIsOpen = false;
  // Moved into a local first, so the hook can touch mTween while it runs without destroying
  // itself.
  if (auto kill = std::move(mTween)) kill();
  // A moved-from std::function has an unspecified state, so it is emptied explicitly; a second
  // close then cannot run the hook again.
  mTween = nullptr;
  DestroyLayout();
  if (mTipsCoroutine) {
    // The stop function may be unset; the handle is dropped either way.
    if (AppInterface::StopCoroutine) AppInterface::StopCoroutine(*mTipsCoroutine);
    mTipsCoroutine.reset();
  }
  mUIPrefabDesc = nullptr;
  auto& depot = DepotManager::GetInstance();
  depot.ReleaseAsyncAsset(std::string(kLayoutAssetPath));
  depot.ReleaseAsyncAsset(std::string(kAtlasAssetPath));
}

// A server value that was not sent reads as "", which differs from "0", so with the client switch
// at "1" the bar is hidden until the server explicitly sends "0".
bool InitLoadingView::HideSliderForReview() const {
  return GameConfig::GetClientConfig("ShenheHideSlider", "") == "1" && GameConfig::GetServerConfig("shenhe", "") != "0";
}

void InitLoadingView::SetSliderVisible(bool visible) {
  for (const char* name : {"slider", "sliderBg", "progressLabel"}) SetVisible(GetUIObj(name), visible);
}

void InitLoadingView::SetLoadingText(const std::string& str) {
  mLoadingText = str;
  if (!mIsOpen) return;
  // Both settings are read again on each call, so a changed server value takes effect with the
  // next text.
  SetSliderVisible(!HideSliderForReview());
  SetText(GetUIObj("tipsLabel"), str);
}

void InitLoadingView::SetLoadingPercent(float val) {
  if (!mIsOpen) return;
  // Comparisons with NaN are false, so the upper bound alone would let it through.
  if (std::isnan(val) || val > 1) val = 1;
  mShownPercent = val;
  if (auto* r = sliderRectTrans.get()) r->SetSizeDelta({val * sliderBgSize.x, sliderSize.y});
  // Whole percent, halves to the even neighbour (12.5 shows 12).
  // Printed rather than cast to an integer: values below 0 are not raised, and a script's -1e30 or
  // -inf has no integer to become. Adding 0 makes a rounded -0 print as 0.
  char percent[64];
  // 0.42 prints "42%"; -0.004 rounds to -0 and prints "0%". The longest finite float takes a sign,
  // 39 digits and the percent sign, which fits the buffer.
  std::snprintf(percent, sizeof percent, "%.0f%%", std::nearbyint(static_cast<double>(val * 100)) + 0.0);
  SetText(GetUIObj("progressLabel"), percent);
  // Stricter than HideSliderForReview: the server must send exactly "1". With no server value the
  // bar is hidden but the text gets no dots.
  if (GameConfig::GetClientConfig("ShenheHideSlider", "") == "1" && GameConfig::GetServerConfig("shenhe", "") == "1") {
    // One to three dots, one more each second, as the percentage is refreshed.
    const auto dots = static_cast<size_t>(std::time(nullptr) % 3 + 1);
    // Built from the remembered text rather than the label's, so dots do not pile up. At second
    // 100, 100 % 3 + 1 gives two.
    SetText(GetUIObj("tipsLabel"), mLoadingText + std::string(dots, '.'));
  }
}

void InitLoadingView::SetLoadingMode(LoadingMode loadingMode) {
  engine::Node* root = mRootTransform.get();
  if (!root) return;
  // Hiding the root would hide the whole view, so a name that resolves to it is ignored.
  if (engine::Node* panel = GetUIObj("loading_panel"); panel && panel != root)
    SetVisible(panel, loadingMode == LoadingMode::Normal);
  if (engine::Node* waiting = GetUIObj("waiting_panel"); waiting && waiting != root) SetVisible(waiting, false);
}

// ---------------- InitMsgBoxView ----------------

void InitMsgBoxView::OpenView() {
  // A second layout would replace the first in mRootTransform and stay on screen for good.
  if (mIsOpen) return;
  mIsOpen = true;
  CreateLayout(mLayoutDescName);
}

void InitMsgBoxView::CloseView() {
  DestroyLayout();
  mIsOpen = false;
}

void InitMsgBoxView::SetTitle(const std::string& title) {
  if (mIsOpen) SetText(GetUIObj("titleLabel"), title);
}

void InitMsgBoxView::SetContent(const std::string& txt) {
  if (mIsOpen) SetText(GetUIObj("tipLabel"), txt);
}

void InitMsgBoxView::SetOkCallBack(EventPosDelegate action) {
  if (!mIsOpen) return;
  if (engine::Node* button = GetUIObj("btnConfirm")) TransformExtensions::AddClickEventListener(button, std::move(action));
}

// ---------------- InitView ----------------

void InitView::OpenView(InitViewAction action) {
  if (mIsOpen) return;  // as the message box: one layout per opening
  mIsOpen = true;
  mCallBack = std::move(action);
  if (!CreateLayout(mLayoutDescName)) return;
  auto* button = ComponentOf<engine::Button>(GetUIObj("start_btn"));
  if (!button) return;
  // The listener captures this, so the view has to outlive the button. The callback is looked up
  // at click time.
  button->onClick.AddListener([this] {
    if (!mCallBack) return;
    std::string address;
    if (engine::Node* field = GetUIObj("server_ip")) {
      // the first text input below the field
      if (const engine::TypeInfo* input = engine::TypeRegistry::Find("Engine.UI.InputField")) {
        if (auto* c = field->sceneObject()->GetComponentInChildren(*input, true)) {
          // by reflection: the input field is the UI toolkit's, reached by its script name
          if (const auto* f = input->FindField("text")) {
            const auto value = f->get(*c);  // held: the text lives in the value
            if (const auto* text = value.get_if<std::string>()) address = *text;
          }
        }
      }
    }
    // Without the field, the input type or a string value, the address is passed on empty.
    mCallBack(address);
  });
}

void InitView::CloseView() {
  DestroyLayout();
  mUIPrefabDesc = nullptr;
  mIsOpen = false;
}

// ---------------- InitModule ----------------

InitMsgBoxView& InitModule::ShowMsgBox() {
  // The vector holds pointers, so the returned reference stays valid when later boxes make it
  // grow.
  InitMsgBoxView& box = *mMsgBoxes.emplace_back(std::make_unique<InitMsgBoxView>());
  box.OpenView();
  return box;
}

}  // namespace OrvanClient

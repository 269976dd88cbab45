#pragma once
// The boot views: the loading view (background picture, status text, progress bar and
// percentage) that replaces the preload screen once the UI manager stands and that the loading
// state and then the scripts drive; a small message box; and a start view with a server address
// field. Each is a layout made from its descriptor under the UI root; objects of a layout are
// found by name through the descriptor's node table. InitModule holds the views and is the face
// the scripts use.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "engine/core/scene_object.h"
#include "engine/math/math.h"
#include "host/core/singleton.h"
#include "host/ui/pointer_listeners.h"

namespace engine {
class Image;
class RectNode;
class Texture2D;
}  // namespace engine

namespace OrvanClient {

class UIPrefabDesc;

// A layout under the UI root and its descriptor; the views share it.
class InitLayoutView {
 public:
  virtual ~InitLayoutView() = default;
  bool IsOpen() const { return mIsOpen; }
  engine::Node* root() const { return mRootTransform.get(); }

 protected:
  // Creates the layout under the UI root; false when it cannot be made.
  bool CreateLayout(const std::string& name);
  void DestroyLayout();
  // The object `name` of the layout: the root for an empty path, null (logged) for a name the
  // descriptor does not know or a path the instance lacks.
  engine::Node* GetUIObj(const std::string& name) const;

  bool mIsOpen = false;
  std::string mLayoutDescName;
  engine::Ref<engine::Node> mRootTransform;
  std::shared_ptr<UIPrefabDesc> mUIPrefabDesc;
};

enum class LoadingMode { Normal = 0, ShenHe = 1 };

class InitLoadingView : public InitLayoutView {
 public:
  static constexpr const char* kLayoutDesc = "initloadingpanel_desc";
  static constexpr const char* kLayoutAssetPath = "Assets/AssetPackage/layout/initloadingpanel/initloadingpanel_desc.asset";
  static constexpr const char* kAtlasAssetPath = "Assets/AssetPackage/ui/initloadingpanel/ui_atlas_desc.asset";
  static constexpr const char* kMaterial = "default/mat_ui_default.mat";

  InitLoadingView() { mLayoutDescName = kLayoutDesc; }
  // Hides the preload screen and shows the layout with the background picture (loaded on the
  // first open and kept). Nothing when open.
  void OpenView();
  // Destroys the layout and gives its descriptors back; the picture stays cached.
  void CloseView();
  // Remembered also while closed (the base of the review-mode dots); shown when open.
  void SetLoadingText(const std::string& str);
  // The bar at val of the track's width and val as a whole percentage (not a number or above 1:
  // full). Nothing when closed.
  void SetLoadingPercent(float val);
  void SetLoadingMode(LoadingMode loadingMode);
  // The picture number for a picture not loaded yet (the first open loads picture 1).
  void SetLoadingPicIndex(int index) { picIndex = index; }

  const std::string& LoadingText() const { return mLoadingText; }
  float ShownPercent() const { return mShownPercent; }
  const std::shared_ptr<engine::Texture2D>& BackgroundTexture() const { return mTex2D; }

  // Closing hooks for a tween and a routine of the view (nothing in the host sets them): the
  // tween's kill (without completing it) runs and the routine is stopped on close.
  std::function<void()> mTween;
  std::optional<engine::RoutineHandle> mTipsCoroutine;

 private:
  void InitUI();
  bool HideSliderForReview() const;
  void SetSliderVisible(bool visible);

  std::string mLoadingText;
  float mShownPercent = 0;
  std::shared_ptr<engine::Texture2D> mTex2D;
  engine::Ref<engine::Image> _bgBarFg, _slider, _sliderBg;
  int picIndex = 1;
  engine::Ref<engine::RectNode> sliderRectTrans;
  engine::Vector2 sliderSize, sliderBgSize;
};

class InitMsgBoxView : public InitLayoutView {
 public:
  InitMsgBoxView() { mLayoutDescName = "smallalertPanel_desc"; }
  // Opens even when the layout cannot be made (then without contents).
  void OpenView();
  void CloseView();
  void SetTitle(const std::string& title);
  void SetContent(const std::string& txt);
  // `action` becomes the click listener of "btnConfirm" (called with the pointer's position).
  void SetOkCallBack(EventPosDelegate action);
};

class InitView : public InitLayoutView {
 public:
  using InitViewAction = std::function<void(const std::string& address)>;
  InitView() { mLayoutDescName = "ui_init_view_desc"; }
  // The start button calls `action` with the text of the first input field below "server_ip".
  void OpenView(InitViewAction action);
  void CloseView();

 private:
  InitViewAction mCallBack;
};

class InitModule : public Singleton<InitModule> {
 public:
  static InitModule& GetInstance() { return Instance(); }
  InitModule() = default;
  InitLoadingView& GInitLoadingView() { return *mLoading; }
  InitView& GInitView() { return *mView; }

  void OpenView() { mLoading->OpenView(); }
  void SetLoadingText(const std::string& str) { mLoading->SetLoadingText(str); }
  void SetLoadingPercent(float val) { mLoading->SetLoadingPercent(val); }
  void CloseLoadingView() { mLoading->CloseView(); }
  // A new message box, already open. The module keeps every box for the run, so that a script
  // holding one never holds a dangling box (a closed box is a few bytes without a layout).
  InitMsgBoxView& ShowMsgBox();

 private:
  std::vector<std::unique_ptr<InitMsgBoxView>> mMsgBoxes;
  std::unique_ptr<InitLoadingView> mLoading = std::make_unique<InitLoadingView>();
  std::unique_ptr<InitView> mView = std::make_unique<InitView>();
};

}  // namespace OrvanClient

#pragma once
// The boot views as the boot states see them: the loading view (status text and progress) and
// the start view. Their layouts come from UI descriptors, built in their own step; until then
// the loading view keeps its state, writes its status texts to the log and says so once.
#include <string>

#include "host/core/singleton.h"

namespace OrvanClient {

class InitLoadingView {
 public:
  bool IsOpen() const { return mIsOpen; }
  virtual ~InitLoadingView() = default;
  // Opens the view and hides the preload screen of the entry component.
  virtual void OpenView();
  virtual void CloseView();
  virtual void SetLoadingText(const std::string& text);
  // Ratio of the bar; above 1 or not a number shows full, below 0 empty.
  virtual void SetLoadingPercent(float ratio);
  const std::string& LoadingText() const { return mLoadingText; }
  float ShownPercent() const { return mShownPercent; }

 protected:
  bool mIsOpen = false;
  std::string mLoadingText;
  float mShownPercent = 0;
};

class InitView {
 public:
  virtual ~InitView() = default;
  bool IsOpen() const { return mIsOpen; }
  virtual void CloseView() { mIsOpen = false; }

 protected:
  bool mIsOpen = false;
};

class InitModule : public Singleton<InitModule> {
 public:
  static InitModule& GetInstance() { return Instance(); }
  InitModule() = default;
  InitLoadingView& GInitLoadingView() { return *mLoading; }
  InitView& GInitView() { return *mView; }
  // Tests put their own views in place.
  void SetViews(std::unique_ptr<InitLoadingView> loading, std::unique_ptr<InitView> view) {
    mLoading = std::move(loading);
    mView = std::move(view);
  }

 private:
  std::unique_ptr<InitLoadingView> mLoading = std::make_unique<InitLoadingView>();
  std::unique_ptr<InitView> mView = std::make_unique<InitView>();
};

}  // namespace OrvanClient

#include "host/app/init_module.h"

#include <cmath>

#include "engine/core/log.h"
#include "host/app/orvan_client.h"

namespace OrvanClient {

void InitLoadingView::OpenView() {
  if (mIsOpen) return;
  mIsOpen = true;
  if (auto* client = OrvanClient::GetInstsance())
    if (auto* pre = client->PreLoadView.get()) pre->SetActive(false);
  engine::Log::Warning("InitLoadingView: this build has no boot loading layout yet; status goes to the log");
}

void InitLoadingView::CloseView() { mIsOpen = false; }

void InitLoadingView::SetLoadingText(const std::string& text) {
  mLoadingText = text;
  engine::Log::Info("Loading: " + text);
}

void InitLoadingView::SetLoadingPercent(float ratio) {
  if (std::isnan(ratio) || ratio > 1)
    ratio = 1;
  else if (ratio < 0)
    ratio = 0;
  mShownPercent = ratio;
}

}  // namespace OrvanClient

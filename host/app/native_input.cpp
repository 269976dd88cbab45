#include "host/app/native_input.h"

#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "engine/core/application.h"
#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/time.h"
#include "host/app/entry_scene.h"

namespace OrvanClient {

struct NativeInput::Impl {
  std::deque<std::string> lines;
  double holdUntilTime = -1;
  long holdUntilFrame = -1;
  int hook = 0;
};

namespace {
void Deliver(const std::string& line) {
  engine::Application::SendNativeMessage(kEntryObjectName, "OnNativeMessage", line);
}
}  // namespace

bool NativeInput::Open(const std::string& source) {
  impl_ = std::make_shared<Impl>();
  if (source == "-") {
    // The reader blocks on the terminal; it is detached and simply dies with the process.
    std::thread([] {
      for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) engine::MainThreadQueue::Post([line] { Deliver(line); });
      }
    }).detach();
    return true;
  }
  std::ifstream in(source);
  if (!in) {
    engine::Log::Error("native input: cannot read " + source);
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) impl_->lines.push_back(line);
  }
  std::weak_ptr<Impl> weak = impl_;
  impl_->hook = engine::EngineLoop::AddHook(engine::FramePhase::Input, [weak] {
    auto im = weak.lock();
    if (!im) return;
    while (!im->lines.empty()) {
      if (im->holdUntilTime >= 0 && engine::Time::time() + 1e-6 < im->holdUntilTime) return;
      if (im->holdUntilFrame >= 0 && engine::Time::frameCount() < im->holdUntilFrame) return;
      im->holdUntilTime = im->holdUntilFrame = -1;
      std::string line = im->lines.front();
      im->lines.pop_front();
      if (line.rfind("@wait ", 0) == 0) {
        im->holdUntilTime = engine::Time::time() + std::atof(line.c_str() + 6);
        continue;
      }
      if (line.rfind("@frame ", 0) == 0) {
        im->holdUntilFrame = std::atol(line.c_str() + 7);
        continue;
      }
      Deliver(line);
      return;  // one message per frame
    }
  });
  return true;
}

NativeInput::~NativeInput() {
  if (impl_ && impl_->hook) engine::EngineLoop::RemoveHook(impl_->hook);
}

}  // namespace OrvanClient

#include "host/app/line_feed.h"

#include <charconv>
#include <cmath>
#include <deque>
#include <map>
#include <fstream>
#include <iostream>
#include <thread>

#include "engine/core/engine_loop.h"
#include "engine/core/log.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/time.h"
#include "host/app/log_watch.h"

namespace OrvanClient {

namespace {

struct Line {
  enum Kind { Deliver, Wait, Frame, Log } kind = Deliver;
  std::string text;
  double seconds = 0;
  long frame = 0;  // @frame: the frame; @log: which line containing the text (1 the first)
};

template <class T>
bool Number(const std::string& s, T* out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && p == s.data() + s.size();
}

// The directive a line is, or the error; false when the line is no directive.
bool Directive(const std::string& text, Line* line, std::string* error) {
  if (text.rfind("@wait ", 0) == 0) {
    line->kind = Line::Wait;
    if (!Number(text.substr(6), &line->seconds) || !std::isfinite(line->seconds) || line->seconds < 0)
      *error = "\"@wait\" takes a number of seconds, 0 or more: @wait SECONDS";
    return true;
  }
  if (text.rfind("@frame ", 0) == 0) {
    line->kind = Line::Frame;
    if (!Number(text.substr(7), &line->frame) || line->frame < 0)
      *error = "\"@frame\" takes a frame number, 0 or more: @frame N";
    return true;
  }
  if (text.rfind("@log ", 0) == 0) {
    line->kind = Line::Log;
    line->text = text.substr(5);
    if (line->text.empty()) *error = "\"@log\" takes the text of a log line to wait for: @log TEXT";
    return true;
  }
  return false;
}

}  // namespace

struct LineFeed::Impl {
  std::deque<Line> lines;
  double holdUntilTime = -1;
  long holdUntilFrame = -1;
  std::unique_ptr<LogWatch> logWatch;  // the texts of the "@log" lines, watched from the start
  int hook = 0;
  std::string endText;
  bool ended = false;
};

std::string LineFeed::PlayedText(const std::string& what, const std::string& source) {
  return what + ": " + source + " played to the end";
}

bool LineFeed::Open(const std::string& source, const std::string& what, Deliver deliver, Checker check) {
  impl_ = std::make_shared<Impl>();
  auto failure = [what, source](long number, const std::string& why) {
    engine::Log::Error(what + ": " + (source == "-" ? "standard input" : source) + ":" + std::to_string(number) +
                       ": " + why);
  };
  if (source == "-") {
    // The reader blocks on the terminal; it is detached and simply dies with the process.
    std::thread([deliver, check, failure] {
      long number = 0;
      for (std::string text; std::getline(std::cin, text);) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        Check c = check ? check(text) : Check{};
        if (!c.error.empty()) {
          engine::MainThreadQueue::Post([failure, number, e = c.error] { failure(number, e); });
          continue;
        }
        if (c.deliver) engine::MainThreadQueue::Post([deliver, text] { deliver(text); });
      }
    }).detach();
    return true;
  }
  std::ifstream in(source);
  if (!in) {
    engine::Log::Error(what + ": cannot read " + source);
    return false;
  }
  long number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    Line line;
    std::string error;
    if (!Directive(text, &line, &error)) {
      Check c = check ? check(text) : Check{};
      error = c.error;
      if (error.empty() && !c.deliver) continue;
      line.text = text;
    }
    if (!error.empty()) {
      failure(number, error);
      impl_.reset();
      return false;
    }
    impl_->lines.push_back(std::move(line));
  }
  std::vector<std::string> awaited;
  std::map<std::string, long> ordinal;
  for (Line& l : impl_->lines)
    if (l.kind == Line::Log) {
      awaited.push_back(l.text);
      l.frame = ++ordinal[l.text];
    }
  if (!awaited.empty()) impl_->logWatch = std::make_unique<LogWatch>(awaited);
  impl_->endText = PlayedText(what, source);
  std::weak_ptr<Impl> weak = impl_;
  impl_->hook = engine::EngineLoop::AddHook(engine::FramePhase::Input, [weak, deliver] {
    auto im = weak.lock();
    if (!im) return;
    for (;;) {
      if (im->holdUntilTime >= 0 && engine::Time::time() + 1e-6 < im->holdUntilTime) return;
      if (im->holdUntilFrame >= 0 && engine::Time::frameCount() < im->holdUntilFrame) return;
      im->holdUntilTime = im->holdUntilFrame = -1;
      if (im->lines.empty()) {
        // The frame after the last line, or after the last hold ran out.
        if (!im->ended) engine::Log::Info(im->endText);
        im->ended = true;
        return;
      }
      // A "@log" line stays in front until its log line has shown.
      const Line& next = im->lines.front();
      if (next.kind == Line::Log && im->logWatch->Count(next.text) < next.frame) return;
      Line line = std::move(im->lines.front());
      im->lines.pop_front();
      if (line.kind == Line::Wait) {
        im->holdUntilTime = engine::Time::time() + line.seconds;
        continue;
      }
      if (line.kind == Line::Frame) {
        im->holdUntilFrame = line.frame;
        continue;
      }
      if (line.kind == Line::Log) continue;
      deliver(line.text);
      return;  // one line per frame
    }
  });
  return true;
}

LineFeed::~LineFeed() {
  if (impl_ && impl_->hook) engine::EngineLoop::RemoveHook(impl_->hook);
}

}  // namespace OrvanClient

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

// One line of a file or of standard input, read the same way for both: blank lines and what the
// checker says carries nothing are skipped; directives and deliverable lines are kept.
enum class Parsed { Skip, Keep, Bad };
Parsed ParseLine(std::string text, const LineFeed::Checker& check, Line* line, std::string* error) {
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) return Parsed::Skip;
  if (!Directive(text, line, error)) {
    LineFeed::Check c = check ? check(text) : LineFeed::Check{};
    *error = c.error;
    if (error->empty() && !c.deliver) return Parsed::Skip;
    line->text = std::move(text);
  }
  return error->empty() ? Parsed::Keep : Parsed::Bad;
}

// Reads `in` to its end through ParseLine, numbering its lines from 1 and counting each "@log"
// text in `ordinal`; `bad` says whether to go on after a malformed line (false: stop, and false).
bool ReadLines(std::istream& in, const LineFeed::Checker& check, std::map<std::string, long>& ordinal,
               const std::function<bool(long number, const std::string& error)>& bad,
               const std::function<void(Line&&)>& keep) {
  long number = 0;
  for (std::string text; std::getline(in, text);) {
    ++number;
    Line line;
    std::string error;
    Parsed p = ParseLine(std::move(text), check, &line, &error);
    if (p == Parsed::Skip) continue;
    if (p == Parsed::Bad) {
      if (!bad(number, error)) return false;
      continue;
    }
    if (line.kind == Line::Log) line.frame = ++ordinal[line.text];
    keep(std::move(line));
  }
  return true;
}

}  // namespace

struct LineFeed::Impl {
  std::deque<Line> lines;
  double holdUntilTime = -1;
  long holdUntilFrame = -1;
  // The texts of the "@log" lines, each watched from when the feed first read it.
  std::shared_ptr<LogWatch> logWatch;
  int hook = 0;
  std::string endText;
  bool streaming = false, streamEnded = false;  // lines still arriving from a stream
  bool ended = false;
};

std::string LineFeed::PlayedText(const std::string& what, const std::string& source) {
  return what + ": " + source + " played to the end";
}

bool LineFeed::Open(const std::string& source, const std::string& what, Deliver deliver, Checker check) {
  if (source == "-") return OpenStream(std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {}), what, deliver, check);
  impl_ = std::make_shared<Impl>();
  std::ifstream in(source);
  if (!in) {
    engine::Log::Error(what + ": cannot read " + source);
    impl_.reset();
    return false;
  }
  std::vector<std::string> awaited;
  std::map<std::string, long> ordinal;
  const bool read = ReadLines(
      in, check, ordinal,
      [&](long number, const std::string& error) {
        engine::Log::Error(what + ": " + source + ":" + std::to_string(number) + ": " + error);
        return false;
      },
      [&](Line&& line) {
        if (line.kind == Line::Log) awaited.push_back(line.text);
        impl_->lines.push_back(std::move(line));
      });
  if (!read) {
    impl_.reset();
    return false;
  }
  impl_->logWatch = std::make_shared<LogWatch>(awaited);
  Schedule(what, source, std::move(deliver));
  return true;
}

bool LineFeed::OpenStream(std::shared_ptr<std::istream> in, const std::string& what, Deliver deliver, Checker check) {
  impl_ = std::make_shared<Impl>();
  impl_->streaming = true;
  impl_->logWatch = std::make_shared<LogWatch>(std::vector<std::string>{});
  std::weak_ptr<Impl> weak = impl_;
  // The reader blocks on the stream (a terminal); it is detached and simply dies with the process.
  // It keeps the log watch, so that a "@log" line counts from when it was read, as in a file.
  std::thread([in, what, check, weak, watch = impl_->logWatch] {
    std::map<std::string, long> ordinal;
    ReadLines(
        *in, check, ordinal,
        [&](long number, const std::string& error) {
          engine::MainThreadQueue::Post([what, number, error] {
            engine::Log::Error(what + ": standard input:" + std::to_string(number) + ": " + error);
          });
          return true;
        },
        [&](Line&& line) {
          if (line.kind == Line::Log) watch->Add(line.text);
          engine::MainThreadQueue::Post([weak, line = std::move(line)]() mutable {
            if (auto im = weak.lock()) im->lines.push_back(std::move(line));
          });
        });
    engine::MainThreadQueue::Post([weak] {
      if (auto im = weak.lock()) im->streamEnded = true;
    });
  }).detach();
  Schedule(what, "-", std::move(deliver));
  return true;
}

void LineFeed::Schedule(const std::string& what, const std::string& source, Deliver deliver) {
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
        // The frame after the last line, or after the last hold ran out; a stream only once it
        // has ended.
        if (!im->ended && (!im->streaming || im->streamEnded)) engine::Log::Info(im->endText);
        im->ended = im->ended || !im->streaming || im->streamEnded;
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
}

LineFeed::~LineFeed() {
  if (impl_ && impl_->hook) engine::EngineLoop::RemoveHook(impl_->hook);
}

}  // namespace OrvanClient

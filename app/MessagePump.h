// TMessagePump: lets window messages through while a long command runs,
// at most once per interval, so that the window and the command's progress
// form repaint and the clock keeps going, while the work does not pay for
// a pass of the event loop at every row.  App layer; calls platform/ui.
//
//   TMessagePump pump;
//   while (!table->Eof()) { ...; gauge->StepBy(1); pump.Tick(); table->Next(); }
#pragma once

#include <chrono>

class TMessagePump {
 public:
  using TClock = std::chrono::steady_clock;
  // 40 ms by default: 25 repaints a second, far below the cost of the rows
  // between.
  TMessagePump() : interval_(DefaultInterval()) {}
  explicit TMessagePump(std::chrono::milliseconds interval) : interval_(interval) {}
  // The interval of pumps made without one: 40 ms.  Tests set it to 0 to
  // see every step of a command that runs faster than one interval.
  static std::chrono::milliseconds& DefaultInterval() {
    static std::chrono::milliseconds interval{40};
    return interval;
  }
  // Lets pending messages through when the interval has passed since the
  // last time (the first call always does).
  void Tick() {
    const TClock::time_point now = TClock::now();
    if (now < next_) return;
    Pump();
    next_ = TClock::now() + interval_;
  }
  // Lets pending messages through now.
  static void Pump();

 private:
  std::chrono::milliseconds interval_;
  TClock::time_point next_{};
};

// The one FIFO through which workers hand results and events to the main thread.
// Whatever is posted runs on the thread that drains, in posting order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace penlark::dispatch {

class MainQueue {
 public:
  // Any thread. Calls the wake-up (if set) after queuing, so the owner can schedule a drain
  // (the window layer: a GLib idle source).
  void post(std::function<void()> fn);
  // The wake-up is called from the posting thread, outside the queue's lock.
  void set_wakeup(std::function<void()> wake);

  // Main thread: runs everything queued so far (and what those items post meanwhile is left
  // for the next drain). Returns how many items ran.
  std::size_t drain();
  // Main thread: waits until something is queued or the time is up, then drains.
  std::size_t wait_and_drain(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> items_;
  std::function<void()> wake_;
};

}  // namespace penlark::dispatch

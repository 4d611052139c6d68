#include "dispatch/main_queue.h"

#include <utility>

namespace penlark::dispatch {

void MainQueue::post(std::function<void()> fn) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(fn));
    wake = wake_;
  }
  ready_.notify_all();
  if (wake) wake();
}

void MainQueue::set_wakeup(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

std::size_t MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(items_);
  }
  for (auto& item : batch) item();
  return batch.size();
}

std::size_t MainQueue::wait_and_drain(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !items_.empty(); });
  }
  return drain();
}

}  // namespace penlark::dispatch

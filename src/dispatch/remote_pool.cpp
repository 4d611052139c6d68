#include "dispatch/remote_pool.h"

#include <algorithm>

namespace penlark::dispatch {

RemotePool::RemotePool(unsigned max_threads) : max_threads_(std::max(1u, max_threads)) {}

RemotePool::~RemotePool() { stop(); }

void RemotePool::post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  queue_.push_back(std::move(fn));
  // Threads that are idle but not yet woken are counted against the work already queued.
  if (idle_ < queue_.size() && threads_.size() < max_threads_)
    threads_.emplace_back([this] { run(); });
  else
    wake_.notify_one();
}

void RemotePool::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

void RemotePool::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace penlark::dispatch

// Threads for work that waits on the network (service calls, streams, model calls): it
// grows by one thread whenever work arrives and every thread is busy, up to a limit, so a
// long stream never delays the next remote call nor any store command.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace penlark::dispatch {

class RemotePool {
 public:
  explicit RemotePool(unsigned max_threads);
  ~RemotePool();  // stops; work that has not started is dropped, running work is joined
  RemotePool(const RemotePool&) = delete;
  RemotePool& operator=(const RemotePool&) = delete;

  void post(std::function<void()> fn);
  void stop();

 private:
  void run();

  const unsigned max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned idle_ = 0;
  bool stopping_ = false;
};

}  // namespace penlark::dispatch

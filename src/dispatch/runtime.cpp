#include "dispatch/runtime.h"

#include <algorithm>

namespace penlark::dispatch {

Runtime::Runtime(unsigned workers, unsigned blocking_workers, unsigned remote_threads)
    : guard_(boost::asio::make_work_guard(io_)),
      blocking_(std::max(1u, blocking_workers)),
      remote_(remote_threads) {
  for (unsigned i = 0; i < std::max(1u, workers); ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  remote_.stop();
  guard_.reset();
  io_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  blocking_.stop();
  blocking_.join();
}

Runtime& shared_runtime() {
  // Kept for the life of the process: detached tasks may still run while statics are torn
  // down, so it is never destroyed.
  static Runtime* runtime = [] {
    unsigned hw = std::thread::hardware_concurrency();
    return new Runtime(std::clamp(hw, 4u, 8u), 4);
  }();
  return *runtime;
}

}  // namespace penlark::dispatch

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

namespace {

struct RuntimeSize {
  unsigned workers;
  unsigned blocking_workers;
};

RuntimeSize& chosen_size() {
  static RuntimeSize size{std::clamp(std::thread::hardware_concurrency(), 4u, 8u), 4};
  return size;
}

}  // namespace

void size_shared_runtime(unsigned workers, unsigned blocking_workers) {
  chosen_size() = {workers, blocking_workers};
}

Runtime& shared_runtime() {
  // Kept for the life of the process: detached tasks may still run while statics are torn
  // down, so it is never destroyed.
  static Runtime* runtime = new Runtime(chosen_size().workers, chosen_size().blocking_workers);
  return *runtime;
}

}  // namespace penlark::dispatch

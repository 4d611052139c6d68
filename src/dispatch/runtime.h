// The shared asynchronous runtime: an io_context run by a few worker threads (async command
// bodies, the WebSocket server, the start-up connection attempt), beside a pool for
// blocking work (file reads, imports) so that long disk waits do not hold the workers, and
// a pool for remote calls so that streams and model calls never hold them either.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "dispatch/remote_pool.h"

namespace penlark::dispatch {

class Runtime {
 public:
  explicit Runtime(unsigned workers = 4, unsigned blocking_workers = 4,
                   unsigned remote_threads = 64);
  ~Runtime();  // stops and joins every pool; queued work that has not started is dropped
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Runs fn on a worker; any thread may call it.
  void post(std::function<void()> fn) { boost::asio::post(io_, std::move(fn)); }

  // Runs fn on the remote-call pool (work that waits on the network); any thread may call it.
  void post_remote(std::function<void()> fn) { remote_.post(std::move(fn)); }

  // Runs fn on the blocking pool; the future yields its result.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto result = task->get_future();
    boost::asio::post(blocking_, [task] { (*task)(); });
    return result;
  }

  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  boost::asio::thread_pool blocking_;
  RemotePool remote_;
};

// The process's runtime, created on first use and kept until the process ends.
Runtime& shared_runtime();

// Sizes the process's runtime before its first use (later calls change nothing): a process
// that runs one command and ends starts two workers of each kind, not a server's dozen.
void size_shared_runtime(unsigned workers, unsigned blocking_workers);

}  // namespace penlark::dispatch

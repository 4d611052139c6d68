/*
 * Fills an AppContext from its defaults and build-time switches, either on the calling thread or
 * on a short-lived one with an 8 MiB stack. That thread takes its input from, and leaves its
 * result in, a ContextJob on the caller's stack, so the caller has to join it before reading the
 * result or returning.
 */
#include "shell/app_context.h"

#include <pthread.h>

#include <cstring>

namespace penlark::shell {

AppContext build_app_context(const assets::AssetTable& assets) {
  AppContext context;
#ifndef NDEBUG
  context.config.window.devtools = true;
#endif
#ifdef PENLARK_DEV_URL
  context.config.dev_url = PENLARK_DEV_URL;
#endif
  // Keeps only the address, so the table has to outlive the context.
  context.assets = &assets;
  return context;
}

namespace {

struct ContextJob {
  const assets::AssetTable* assets;
  AppContext result;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result = build_app_context(*job->assets);
  return nullptr;
}

}  // namespace

Expected<AppContext, std::string> build_app_context_on_large_stack(
    const assets::AssetTable& assets) {
  constexpr std::size_t kStack = 8u * 1024u * 1024u;
  ContextJob job{&assets, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &context_thread_main, &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number and leaves errno alone, hence strerror(rc).
  if (rc != 0)
    return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace penlark::shell

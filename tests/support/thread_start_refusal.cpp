#include "support/thread_start_refusal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "support/process_threads.h"

namespace {

std::atomic<bool> refusing{false};
std::atomic<std::size_t> threadLimit{0};

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The definition this one stands in front of: the C library's, or a sanitizer's, which the sanitizer
// runtimes (shared libraries, loaded before the C library) put there to follow every thread.
CreateThread nextCreateThread() {
  static const auto next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) {
    std::fputs("thread_start_refusal: no pthread_create after this one\n", stderr);
    std::abort();
  }
  return next;
}

}  // namespace

namespace queldapay::testing {

void refuseThreadStarts(bool refuse) { refusing.store(refuse); }

void limitThreads(std::size_t threads) { threadLimit.store(threads); }

}  // namespace queldapay::testing

// The executable's definition comes first in every lookup, libstdc++'s included.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
  if (refusing.load()) return EAGAIN;
  if (const auto limit = threadLimit.load(); limit != 0 && queldapay::testing::threadCount() >= limit) return EAGAIN;
  return nextCreateThread()(thread, attributes, start, argument);
}

#pragma once

// Bounded waits for tests whose fault would otherwise show as a hang: the work runs on a thread of
// its own, and a test that gives up on it fails with a message and goes on (the thread is left to
// finish, or not, on its own).

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/unwind.h"
#include "support/patience.h"

namespace queldapay::testing {

// Whether `work` returned within `limit`; its exception, if any, is thrown here. The work and what
// it captured are gone before this returns true: a test may count on the references they held.
inline bool finishesWithin(std::function<void()> work, std::chrono::milliseconds limit = patience()) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([work = std::move(work), done]() mutable {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = detail::caughtException();
    }
    work = nullptr;
    if (failure) {
      done->set_exception(failure);
    } else {
      done->set_value();
    }
  }).detach();
  if (finished.wait_for(limit) != std::future_status::ready) return false;
  finished.get();
  return true;
}

// Whether `condition` came true within `limit`, looked at again and again meanwhile.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = patience()) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace queldapay::testing

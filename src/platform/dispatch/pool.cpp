#include "platform/dispatch/pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/dispatch/queue_impl.h"
#include "platform/no_destructor.h"
#include "platform/scope_exit.h"

namespace queldapay::detail {
namespace {

constexpr auto kRetryAfter = std::chrono::milliseconds(50);
// At the pool's first use there is no thread of its own yet to try again later.
constexpr auto kFirstStartPatience = std::chrono::seconds(2);

std::atomic<std::chrono::milliseconds::rep> gIdleLife{std::chrono::milliseconds(std::chrono::seconds(5)).count()};

std::chrono::milliseconds idleLife() { return std::chrono::milliseconds(gIdleLife.load()); }

// False when the system refuses a thread now (EAGAIN, memory).
template <class Body>
bool startThread(Body body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void Pool::markForkedChild() { forkedAfterStart_.store(true); }

Pool& Pool::instance() {
  if (inForkedChild()) {
    throw std::logic_error(
        "queldapay: a DispatchQueue was used in a child process forked after the work queue's pool had "
        "started; none of its threads survive a fork, so a forked child may only exec or exit");
  }
  // A constructor that throws leaves it to the next call to try again.
  static NoDestructor<Pool> pool;
  return *pool;
}

void Pool::setIdleLife(std::chrono::milliseconds life) { gIdleLife.store(life.count()); }

Pool::Pool() : floor_(std::max(2, static_cast<int>(std::thread::hardware_concurrency()))) {
  MutexLock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + kFirstStartPatience;
  while (!startThread([this] { keep(); })) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                              "queldapay: the system refused every thread the work queue's pool tried to start");
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
  startReserve();
  pthread_atfork(nullptr, nullptr, &Pool::markForkedChild);
}

void Pool::submit(DispatchQueue::Task task, bool overcommit) {
  MutexLock lock(mutex_);
  (overcommit ? overcommitted_ : ordinary_).push_back(std::move(task));
  provide();
}

int Pool::takeable() const {
  const auto ordinarySlots = static_cast<std::size_t>(std::max(0, kMaxOrdinaryThreads - ordinaryRunning_));
  return static_cast<int>(overcommitted_.size() + std::min(ordinary_.size(), ordinarySlots));
}

bool Pool::overcommitUncovered() const { return static_cast<int>(overcommitted_.size()) > idle_ + starting_; }

// Each idle worker that takes a task calls here again, so one wake at a time reaches as many idle
// workers as there is work for.
void Pool::provide() {
  const int wanted = takeable();
  if (wanted == 0) return;
  if (idle_ > 0) workArrived_.notify_one();
  for (int missing = wanted - idle_ - starting_; missing > 0; --missing) {
    if (!spawnWorker()) {
      oweRetry();
      return;
    }
  }
}

bool Pool::spawnWorker() {
  if (!startThread([this] { work(); })) return false;
  ++threads_;
  ++starting_;
  return true;
}

void Pool::startReserve() {
  if (startThread([this] { serveInReserve(); })) {
    reserveAlive_ = true;
  } else {
    oweRetry();
  }
}

void Pool::oweRetry() {
  retryOwed_ = true;
  keeperWake_.notify_one();
  // Overcommitted work must not wait for the retry.
  if (!overcommitted_.empty()) reserveWake_.notify_one();
}

void Pool::work() {
  bool inThreads = true;         // still counted in threads_
  bool runningOrdinary = false;  // counted in ordinaryRunning_
  const ScopeExit leave([&] { workerLeft(inThreads, runningOrdinary); });
  MutexLock lock(mutex_);
  --starting_;
  for (;;) {
    auto job = take(lock);
    if (!job) {
      --threads_;
      inThreads = false;
      return;
    }
    runningOrdinary = job->ordinary;
    lock.unlock();
    runAndRelease(job->task);  // its captures go outside the lock
    lock.lock();
    if (runningOrdinary) --ordinaryRunning_;
    runningOrdinary = false;
  }
}

// The next job, or none when this worker should end: idle for the idle life while more than the floor
// are alive, or idle at all while more than the cap are.
std::optional<Pool::Job> Pool::take(MutexLock& lock) {
  {
    ++idle_;
    // Runs with the mutex held, also when a cancellation unwinds out of the wait.
    const ScopeExit notIdle([this]() QP_NO_THREAD_SAFETY_ANALYSIS { --idle_; });
    auto deadline = std::chrono::steady_clock::now() + idleLife();
    while (takeable() == 0) {
      if (threads_ > kMaxOrdinaryThreads) return std::nullopt;
      if (lock.waitUntil(workArrived_, deadline) == std::cv_status::no_timeout) continue;
      if (takeable() > 0) break;
      if (threads_ > floor_) return std::nullopt;
      deadline = std::chrono::steady_clock::now() + idleLife();
    }
  }
  Job job;
  if (!overcommitted_.empty()) {
    job.task = std::move(overcommitted_.front());
    overcommitted_.pop_front();
  } else {
    job.task = std::move(ordinary_.front());
    ordinary_.pop_front();
    job.ordinary = true;
    ++ordinaryRunning_;
  }
  provide();
  return job;
}

void Pool::workerLeft(bool inThreads, bool runningOrdinary) {
  MutexLock lock(mutex_);
  if (inThreads) --threads_;
  if (runningOrdinary) --ordinaryRunning_;
  // What a cancelled worker would have taken next goes to another.
  provide();
}

void Pool::keep() {
  MutexLock lock(mutex_);
  for (;;) {
    while (!retryOwed_) lock.wait(keeperWake_);
    lock.unlock();
    std::this_thread::sleep_for(kRetryAfter);
    lock.lock();
    retryOwed_ = false;
    if (!reserveAlive_) startReserve();
    provide();
  }
}

// Runs overcommitted work that no worker will take, one task at a time, while the system refuses the
// threads it needs. A cancellation in a task ends it; the keeper starts another.
void Pool::serveInReserve() {
  const ScopeExit gone([this] {
    MutexLock lock(mutex_);
    reserveAlive_ = false;
    oweRetry();
  });
  MutexLock lock(mutex_);
  for (;;) {
    while (!overcommitUncovered()) lock.wait(reserveWake_);
    auto task = std::move(overcommitted_.front());
    overcommitted_.pop_front();
    lock.unlock();
    runAndRelease(task);  // its captures go outside the lock
    lock.lock();
  }
}

}  // namespace queldapay::detail

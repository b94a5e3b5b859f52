#include "queldapay/platform/dispatch_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/blocking_wait.h"
#include "platform/scoped_value.h"
#include "platform/thread_safety.h"
#include "platform/uncaught_exception.h"
#include "platform/unwind.h"

namespace queldapay {
namespace detail {

namespace {

thread_local const QueueImpl* tCurrentQueue = nullptr;
// True on a pool worker that counts toward the pool's cap: false on any other thread, and on a
// worker inside a BlockingWait.
thread_local bool tCountedWorker = false;

void writeUncaught(const std::exception_ptr& error) {
  std::string line = tCurrentQueue ? "queldapay: a task of queue \"" + DispatchQueue::currentLabel() + "\" threw "
                                   : std::string("queldapay: a callback threw ");
  line += inspectException(
      error, [](const std::exception& e) { return std::string("an exception: ") + e.what(); },
      [] { return std::string("something that is not a std::exception"); });
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

class UncaughtExceptionHandler {
 public:
  static UncaughtExceptionHandler& instance() {
    // Leaked on purpose, like the pool: a worker may report while static destructors run.
    static auto* const handler = new UncaughtExceptionHandler();
    return *handler;
  }

  void set(DispatchQueue::ExceptionHandler handler) {
    auto replacement = handler ? std::make_shared<const DispatchQueue::ExceptionHandler>(std::move(handler)) : nullptr;
    MutexLock lock(mutex_);
    handler_ = std::move(replacement);
  }

  void report(const std::exception_ptr& error) {
    std::shared_ptr<const DispatchQueue::ExceptionHandler> handler;
    {
      MutexLock lock(mutex_);
      handler = handler_;
    }
    if (!handler) {
      writeUncaught(error);
      return;
    }
    try {
      (*handler)(error);
    } catch (...) {
      writeUncaught(caughtException());
    }
  }

 private:
  Mutex mutex_;
  std::shared_ptr<const DispatchQueue::ExceptionHandler> handler_ QP_GUARDED_BY(mutex_);  // empty: the default
};

// A worker outlives whatever its tasks throw; a thread's cancellation unwinds on (see unwind.h).
void runGuarded(const DispatchQueue::Task& task) {
  try {
    task();
  } catch (...) {
    UncaughtExceptionHandler::instance().report(caughtException());
  }
}

// The worker pool behind every queue.
class Pool {
 public:
  static Pool& instance() {
    // Leaked on purpose: workers may still run while static destructors do.
    static Pool* pool = new Pool();
    return *pool;
  }

  void submit(DispatchQueue::Task task) {
    MutexLock lock(mutex_);
    tasks_.push_back(std::move(task));
    if (!growIfStarved()) cv_.notify_one();
  }

  // The calling worker enters a BlockingWait.
  void stopCounting() {
    MutexLock lock(mutex_);
    --counted_;
    // Tasks already queued behind the cap get the worker that just stopped counting.
    growIfStarved();
  }

  // The calling worker leaves its BlockingWait. The surplus, if any, goes as workers go idle.
  void countAgain() {
    MutexLock lock(mutex_);
    ++counted_;
  }

 private:
  // Workers that count: all but those in a BlockingWait.
  static constexpr int kMaxCounted = 256;
  // Every worker thread: the hard bound, however many wait.
  static constexpr int kMaxThreads = 1024;

  Pool() {
    const int initial = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    MutexLock lock(mutex_);
    for (int i = 0; i < std::min(initial, kMaxCounted); ++i) spawn();
  }

  // Every queued task gets a worker of its own: tasks may block waiting for later ones.
  bool growIfStarved() QP_REQUIRES(mutex_) {
    if (tasks_.size() <= static_cast<std::size_t>(idle_ + starting_)) return false;
    if (counted_ >= kMaxCounted || threads_ >= kMaxThreads) return false;
    return spawn();
  }

  bool spawn() QP_REQUIRES(mutex_) {
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the queued tasks wait for a worker to come free, as past the cap.
      return false;
    }
    ++counted_;
    ++threads_;
    ++starting_;
    return true;
  }

  void work() {
    tCountedWorker = true;
    // Runs however the worker ends: idle in a shrinking pool, or unwound by a thread's
    // cancellation in a task, which must not leave a dead worker counted for good.
    struct OnExit {
      Pool& pool;
      ~OnExit() { pool.leave(); }
    } onExit{*this};
    MutexLock lock(mutex_);
    --starting_;
    for (;;) {
      if (tasks_.empty() && counted_ > kMaxCounted) {
        // Uncounted at once, so that a task arriving meanwhile may have a new worker.
        --counted_;
        tCountedWorker = false;
        return;
      }
      ++idle_;
      while (tasks_.empty()) lock.wait(cv_);
      --idle_;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      runGuarded(task);
      task = nullptr;  // release captures outside the lock
      lock.lock();
    }
  }

  void leave() {
    MutexLock lock(mutex_);
    --threads_;
    if (tCountedWorker) --counted_;
    tCountedWorker = false;
    // The tasks that a cancelled worker would have taken next go to a new one.
    growIfStarved();
  }

  Mutex mutex_;
  std::condition_variable cv_;
  std::deque<DispatchQueue::Task> tasks_ QP_GUARDED_BY(mutex_);
  int counted_ QP_GUARDED_BY(mutex_) = 0;
  int threads_ QP_GUARDED_BY(mutex_) = 0;
  int starting_ QP_GUARDED_BY(mutex_) = 0;  // spawned, and not yet looking for a task
  int idle_ QP_GUARDED_BY(mutex_) = 0;
};

}  // namespace

class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
 public:
  QueueImpl(std::string label, bool serial) : label_(std::move(label)), serial_(serial) {}

  void async(DispatchQueue::Task task) {
    if (!serial_) {
      Pool::instance().submit([self = shared_from_this(), task = std::move(task)] {
        const ScopedValue<const QueueImpl*> current(tCurrentQueue, self.get());
        runGuarded(task);
      });
      return;
    }
    MutexLock lock(mutex_);
    pending_.push_back(std::move(task));
    if (!draining_) {
      draining_ = true;
      Pool::instance().submit([self = shared_from_this()] { self->drain(); });
    }
  }

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] bool serial() const { return serial_; }

 private:
  // Runs the serial queue's tasks one after another on one pool worker, then hands the worker back.
  void drain() {
    const ScopedValue<const QueueImpl*> current(tCurrentQueue, this);
    // A thread's cancellation in a task ends this drain with the worker; without a drain to take
    // over, the queue would never run another task.
    struct OnUnwind {
      QueueImpl& queue;
      bool unwinding = true;
      ~OnUnwind() {
        if (unwinding) queue.handOverRest();
      }
    } onUnwind{*this};
    for (;;) {
      DispatchQueue::Task task;
      {
        MutexLock lock(mutex_);
        if (pending_.empty()) {
          draining_ = false;
          onUnwind.unwinding = false;
          return;
        }
        task = std::move(pending_.front());
        pending_.pop_front();
      }
      runGuarded(task);
    }
  }

  void handOverRest() {
    MutexLock lock(mutex_);
    if (pending_.empty()) {
      draining_ = false;
    } else {
      Pool::instance().submit([self = shared_from_this()] { self->drain(); });
    }
  }

  const std::string label_;
  const bool serial_;
  Mutex mutex_;
  std::deque<DispatchQueue::Task> pending_ QP_GUARDED_BY(mutex_);
  bool draining_ QP_GUARDED_BY(mutex_) = false;
};

BlockingWait::BlockingWait() : counted_(tCountedWorker) {
  if (!counted_) return;
  tCountedWorker = false;
  Pool::instance().stopCounting();
}

BlockingWait::~BlockingWait() {
  if (!counted_) return;
  Pool::instance().countAgain();
  tCountedWorker = true;
}

void reportUncaught(const std::exception_ptr& error) { UncaughtExceptionHandler::instance().report(error); }

}  // namespace detail

DispatchQueue DispatchQueue::global() {
  static const auto* impl = new std::shared_ptr<detail::QueueImpl>(
      std::make_shared<detail::QueueImpl>("com.queldapay.global", false));
  return DispatchQueue(*impl);
}

DispatchQueue DispatchQueue::serial(std::string label) {
  return DispatchQueue(std::make_shared<detail::QueueImpl>(std::move(label), true));
}

DispatchQueue DispatchQueue::concurrent(std::string label) {
  return DispatchQueue(std::make_shared<detail::QueueImpl>(std::move(label), false));
}

void DispatchQueue::async(Task task) const { impl_->async(std::move(task)); }

void DispatchQueue::sync(const Task& task) const {
  struct Outcome {
    std::mutex mutex;
    std::condition_variable settled;
    bool over = false;
    bool finished = false;  // false when the worker unwound without finishing the task
    std::exception_ptr error;
  };
  const auto outcome = std::make_shared<Outcome>();
  impl_->async([&task, outcome] {
    // Published on every way out, a thread cancellation's unwind included, so that the caller
    // never waits for ever. The task's exception is handed over only once this thread is done
    // with it, so the caller holds the sole reference and frees it on its own thread: freed here
    // after the caller had read it, it would be ordered only by libstdc++'s reference count,
    // which ThreadSanitizer cannot see.
    struct Publisher {
      explicit Publisher(Outcome& o) : outcome(o) {}
      Publisher(const Publisher&) = delete;
      Publisher& operator=(const Publisher&) = delete;
      ~Publisher() {
        std::lock_guard lock(outcome.mutex);
        outcome.over = true;
        outcome.finished = finished;
        outcome.error = std::move(error);
        outcome.settled.notify_all();
      }
      Outcome& outcome;
      bool finished = false;
      std::exception_ptr error;
    } publisher(*outcome);
    try {
      task();
    } catch (...) {
      publisher.error = detail::caughtException();
    }
    publisher.finished = true;
  });
  std::exception_ptr error;
  {
    std::unique_lock lock(outcome->mutex);
    outcome->settled.wait(lock, [&] { return outcome->over; });
    if (!outcome->finished) throw std::future_error(std::future_errc::broken_promise);
    error = std::move(outcome->error);
  }
  if (error) std::rethrow_exception(error);
}

void DispatchQueue::setUncaughtExceptionHandler(ExceptionHandler handler) {
  detail::UncaughtExceptionHandler::instance().set(std::move(handler));
}

const std::string& DispatchQueue::label() const { return impl_->label(); }
bool DispatchQueue::isSerial() const { return impl_->serial(); }
bool DispatchQueue::isCurrent() const { return detail::tCurrentQueue == impl_.get(); }

std::string DispatchQueue::currentLabel() {
  return detail::tCurrentQueue ? detail::tCurrentQueue->label() : std::string();
}

}  // namespace queldapay

#include "queldapay/platform/dispatch_queue.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread_safety.h"

namespace queldapay {
namespace detail {

namespace {

thread_local const QueueImpl* tCurrentQueue = nullptr;

// Restores the thread's current queue when a task ends, also when it throws.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const QueueImpl* queue) : previous_(tCurrentQueue) { tCurrentQueue = queue; }
  ~CurrentQueueScope() { tCurrentQueue = previous_; }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  const QueueImpl* previous_;
};

void writeUncaught(const std::exception_ptr& error) {
  std::string line = "queldapay: a task of queue \"" + DispatchQueue::currentLabel() + "\" threw ";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    line += "an exception: ";
    line += e.what();
  } catch (...) {
    line += "something that is not a std::exception";
  }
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
      const auto fromHandler = std::current_exception();
      if (!fromHandler) throw;  // a thread cancellation (see runGuarded)
      writeUncaught(fromHandler);
    }
  }

 private:
  Mutex mutex_;
  std::shared_ptr<const DispatchQueue::ExceptionHandler> handler_ QP_GUARDED_BY(mutex_);  // empty: the default
};

// A worker outlives whatever its tasks throw. A thread cancellation (pthread_cancel, pthread_exit)
// is no exception of a task: it unwinds the stack as no C++ exception, which a catch (...) sees and
// must rethrow, since catching it for good aborts the process. It is the one unwind that no
// exception_ptr can hold, which is how it is told apart here: the usual catch of
// abi::__forced_unwind binds a reference to no object, which the undefined-behaviour sanitizer
// reports.
void runGuarded(const DispatchQueue::Task& task) {
  try {
    task();
  } catch (...) {
    const auto error = std::current_exception();
    if (!error) throw;
    UncaughtExceptionHandler::instance().report(error);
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
    // Every queued task gets a worker of its own: tasks may block waiting for later ones.
    if (tasks_.size() > static_cast<std::size_t>(idle_) && workers_ < kMaxWorkers) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  static constexpr int kMaxWorkers = 256;

  Pool() {
    const int initial = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    MutexLock lock(mutex_);
    for (int i = 0; i < initial; ++i) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    }
  }

  void work() {
    MutexLock lock(mutex_);
    for (;;) {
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

  Mutex mutex_;
  std::condition_variable cv_;
  std::deque<DispatchQueue::Task> tasks_ QP_GUARDED_BY(mutex_);
  int workers_ QP_GUARDED_BY(mutex_) = 0;
  int idle_ QP_GUARDED_BY(mutex_) = 0;
};

}  // namespace

class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
 public:
  QueueImpl(std::string label, bool serial) : label_(std::move(label)), serial_(serial) {}

  void async(DispatchQueue::Task task) {
    if (!serial_) {
      Pool::instance().submit([self = shared_from_this(), task = std::move(task)] {
        CurrentQueueScope scope(self.get());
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
    CurrentQueueScope scope(this);
    for (;;) {
      DispatchQueue::Task task;
      {
        MutexLock lock(mutex_);
        if (pending_.empty()) {
          draining_ = false;
          return;
        }
        task = std::move(pending_.front());
        pending_.pop_front();
      }
      runGuarded(task);
    }
  }

  const std::string label_;
  const bool serial_;
  Mutex mutex_;
  std::deque<DispatchQueue::Task> pending_ QP_GUARDED_BY(mutex_);
  bool draining_ QP_GUARDED_BY(mutex_) = false;
};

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
      publisher.error = std::current_exception();
      if (!publisher.error) throw;  // a thread cancellation (see runGuarded)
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
